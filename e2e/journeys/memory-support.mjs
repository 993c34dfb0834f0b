// Where a journey's words stand in the veyra process's own memory. A marker never crosses the
// driver whole (the driver's messages pass through that process): the page builds it from shifted
// character codes, and the probe (a bridge request answered only under --automation) is given
// two hashes of its bytes, never the bytes.

const MASK = (1n << 64n) - 1n;
const BASES = [1000003n, 0x100000001b3n];

function target(bytes) {
  const [first, second] = BASES.map((base) => {
    let h = 0n;
    for (const b of bytes) h = (h * base + BigInt(b)) & MASK;
    return h.toString(16);
  });
  return { length: bytes.length, first, second };
}

/** The codes a page script turns back into `text` (see BUILD). */
export const codesOf = (text) => [...text].map((c) => c.codePointAt(0) + 1);

/** Page-script source that turns codes back into text: `${BUILD}(arguments[0])`. */
export const BUILD = "((codes) => String.fromCodePoint(...codes.map((c) => c - 1)))";

/**
 * For each text, where it stands in the app process's readable memory (as UTF-8 or as UTF-16):
 * a list of "mapping perms range at address", empty when it is nowhere. With `after`, the page
 * first calls that backend command and probes the moment its answer is in.
 */
export async function memoryFinds(driver, texts, after = null) {
  const targets = texts.flatMap((t) => [target(Buffer.from(t, "utf8")), target(Buffer.from(t, "utf16le"))]);
  const reply = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const probe = () => window.webkit.messageHandlers.veyra.postMessage(
       JSON.stringify({ kind: "memoryProbe", targets: arguments[0] }));
     const first = arguments[1] ? window.__veyra__.invoke(arguments[1]) : Promise.resolve();
     first.then(probe).then((r) => done(r), (e) => done(JSON.stringify({ err: String(e) })));`,
    targets,
    after,
  );
  const answer = JSON.parse(reply);
  if (!answer.ok) throw new Error("the memory probe failed: " + reply);
  return texts.map((_, i) => [...answer.ok.found[2 * i], ...answer.ok.found[2 * i + 1]]);
}

/** Sets a text field to `text`, built in the page, the way typing would (React sees an input). */
export async function fillBuilt(driver, css, text) {
  const ok = await driver.executeScript(
    `const field = document.querySelector(arguments[1]);
     if (!field) return false;
     const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
     set.call(field, ${BUILD}(arguments[0]));
     field.dispatchEvent(new Event("input", { bubbles: true }));
     return true;`,
    codesOf(text),
    css.startsWith("@") ? `[data-testid="${css.slice(1)}"]` : css,
  );
  if (!ok) throw new Error("no field " + css);
}

/**
 * Calls a backend command from the page with `args`, where every string "$0", "$1"... is replaced
 * there by texts[0], texts[1]...; yields { ok, value } or { ok: false, error }.
 */
export async function invokeBuilt(driver, cmd, args, texts) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const texts = arguments[2].map(${BUILD});
     const args = JSON.parse(JSON.stringify(arguments[1]), (k, v) =>
       typeof v === "string" && /^\\$\\d+$/.test(v) ? texts[Number(v.slice(1))] : v);
     window.__veyra__.invoke(arguments[0], args).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error: String(error) }));`,
    cmd,
    args,
    texts.map(codesOf),
  );
}

/** Whether the page's visible text holds `text` (answered yes or no, never with the text). */
export async function pageShows(driver, text) {
  return driver.executeScript(`return document.body.innerText.includes(${BUILD}(arguments[0]));`, codesOf(text));
}
