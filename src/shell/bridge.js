// Injected before any page script. The page gets one frozen object; answers arrive as JSON text
// and are parsed as data, so nothing the backend returns can run as script here.
(() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.veyra;
  if (!channel || Object.prototype.hasOwnProperty.call(window, "__veyra__")) return;
  const post = channel.postMessage.bind(channel);
  const fetchAnswer = window.fetch.bind(window);
  const readJson = Response.prototype.json;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const hasOwn = Object.prototype.hasOwnProperty;

  // Long answers the shell's page module hands in as bytes of JSON text, read into values here
  // and kept until the reply naming them. A text that is not valid UTF-8 JSON is refused, and the
  // page then fetches it instead.
  const delivered = new Map();
  const decoder = new TextDecoder("utf-8", { fatal: true });
  Object.defineProperty(window, "__veyra_deliver__", {
    value: (token, bytes) => {
      if (typeof token !== "string" || delivered.has(token) || !(bytes instanceof Uint8Array)) return false;
      let answer;
      try {
        answer = parse(decoder.decode(bytes));
      } catch {
        return false;
      } finally {
        // The bytes are let go of at once rather than at the collector's leisure.
        if (typeof bytes.buffer.transfer === "function") bytes.buffer.transfer(0);
      }
      delivered.set(token, answer);
      return true;
    },
    writable: false,
    configurable: false,
  });

  // A failure keeps the backend's text and says what failed, so screens never read words:
  // {message, kind, details?}, frozen, and its text when turned into a string.
  const failure = (text, kind, details) => {
    const message = String(text);
    const f = {
      message,
      kind: typeof kind === "string" ? kind : "internal",
      toString: () => message,
    };
    if (typeof details === "string") f.details = details;
    return Object.freeze(f);
  };

  const call = (request) => {
    let text;
    try {
      text = stringify(request);
    } catch (e) {
      return Promise.reject(
        failure("arguments cannot be sent: " + String(e && e.message ? e.message : e), "args"),
      );
    }
    return post(text)
      .then((reply) => {
        const answer = parse(reply);
        // A long answer is named, not carried: "value" says it is the answer's value alone.
        const whole = (v) => (answer.value === true ? { ok: v } : v);
        if (hasOwn.call(answer, "delivered")) {
          const value = delivered.get(answer.delivered);
          delivered.delete(answer.delivered);
          if (value === undefined) throw failure("the answer did not arrive", "internal");
          return whole(value);
        }
        // Otherwise a long answer waits in the shell: fetched once, from memory, under its token.
        if (!hasOwn.call(answer, "handoff")) return answer;
        return fetchAnswer("/answer/" + answer.handoff, { cache: "no-store" }).then(
          (response) => {
            if (!response.ok) throw failure("the answer could not be fetched", "internal");
            return readJson.call(response).then(whole, () => {
              throw failure("the answer could not be read", "internal");
            });
          },
          () => {
            throw failure("the answer could not be fetched", "internal");
          },
        );
      })
      .then((answer) => {
        if (hasOwn.call(answer, "err")) throw failure(answer.err, answer.kind, answer.details);
        return answer.ok;
      });
  };

  // The webview's find also searches text fields, so the field the query is being typed in would
  // always match itself. Its text is taken out while the search runs and put back unchanged,
  // through the element's own setter so no input event fires and frameworks see no edit.
  const hideTypingField = (text) => {
    const field = document.activeElement;
    const isField = field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement;
    if (!text || !isField || !field.value.toLowerCase().includes(text.toLowerCase())) return null;
    const proto = field instanceof HTMLInputElement ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
    const setValue = Object.getOwnPropertyDescriptor(proto, "value").set;
    const value = field.value;
    let range = null;
    try {
      range = [field.selectionStart, field.selectionEnd, field.selectionDirection];
    } catch {}
    setValue.call(field, "");
    return () => {
      if (field.value !== "") return;
      setValue.call(field, value);
      try {
        if (range && range[0] !== null) field.setSelectionRange(range[0], range[1], range[2]);
      } catch {}
    };
  };

  const api = Object.freeze({
    invoke(cmd, args) {
      if (typeof cmd !== "string") return Promise.reject(failure("command name must be a text", "args"));
      return call({ kind: "invoke", cmd, args: args === undefined || args === null ? {} : args });
    },
    find(query, backwards) {
      const text = query == null ? "" : String(query);
      const restore = hideTypingField(text);
      const done = call({ kind: "find", query: text, backwards: !!backwards });
      return restore ? done.finally(restore) : done;
    },
    // The native folder chooser; resolves to the chosen folder's path, or null when cancelled.
    chooseFolder() {
      return call({ kind: "chooseFolder" });
    },
    // The native chooser for one file to open; `what` is "photo", "backup" or nothing. Resolves
    // to the chosen file's path, or null when cancelled.
    chooseFile(what) {
      return call({ kind: "chooseFile", for: what === "photo" || what === "backup" ? what : "" });
    },
    // The page's zoom (1 is 100 %); the view reflows, so the layout answers as at that size.
    zoom(level) {
      return call({ kind: "zoom", level: Number(level) });
    },
    findClear() {
      const selection = window.getSelection ? window.getSelection() : null;
      if (selection) selection.removeAllRanges();
      call({ kind: "findClear" }).catch(() => {});
    },
  });
  Object.defineProperty(window, "__veyra__", { value: api, writable: false, configurable: false });
})();
