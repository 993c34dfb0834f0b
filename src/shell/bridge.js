// Injected before any page script. The page gets one frozen object; answers arrive as JSON text
// and are parsed as data, so nothing the backend returns can run as script here.
(() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.veyra;
  if (!channel || Object.prototype.hasOwnProperty.call(window, "__veyra__")) return;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const hasOwn = Object.prototype.hasOwnProperty;

  const call = (request) => {
    let text;
    try {
      text = stringify(request);
    } catch (e) {
      return Promise.reject("arguments cannot be sent: " + String(e && e.message ? e.message : e));
    }
    return post(text).then((reply) => {
      const answer = parse(reply);
      if (hasOwn.call(answer, "err")) throw answer.err;
      return answer.ok;
    });
  };

  const api = Object.freeze({
    invoke(cmd, args) {
      if (typeof cmd !== "string") return Promise.reject("command name must be a text");
      return call({ kind: "invoke", cmd, args: args === undefined || args === null ? {} : args });
    },
    find(query, backwards) {
      return call({ kind: "find", query: query == null ? "" : String(query), backwards: !!backwards });
    },
    findClear() {
      const selection = window.getSelection ? window.getSelection() : null;
      if (selection) selection.removeAllRanges();
      call({ kind: "findClear" }).catch(() => {});
    },
  });
  Object.defineProperty(window, "__veyra__", { value: api, writable: false, configurable: false });
})();
