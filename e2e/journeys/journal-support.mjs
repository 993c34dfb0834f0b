// Steps shared by the journal journeys: seeding a vault through veyra-host, getting past the
// gate or the ceremony, and talking to dev-services' control endpoint.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { deflateSync } from "node:zlib";
import { By, until } from "selenium-webdriver";
import { startApp } from "../harness.mjs";

export const PASSPHRASE = "a line from a song 7";
const buildDir = () => process.env.VEYRA_BUILD_DIR ?? new URL("../../build", import.meta.url).pathname;

export const css = (id) => `[data-testid="${id}"]`;

export async function el(driver, id, timeout = 15_000) {
  return driver.wait(until.elementLocated(By.css(css(id))), timeout, `waiting for ${id}`);
}

export async function clickId(driver, id, timeout) {
  const e = await el(driver, id, timeout);
  await driver.wait(until.elementIsEnabled(e), timeout ?? 15_000, `${id} stays disabled`);
  await e.click();
  return e;
}

export async function all(driver, id) {
  return driver.findElements(By.css(css(id)));
}

// Rendered text read in the page: WebDriver's own visibility rules misjudge the Vault's
// absolutely placed rows.
export async function textsOf(driver, id) {
  return driver.executeScript(
    "return [...document.querySelectorAll(arguments[0])].map((e) => e.innerText.trim())", css(id));
}

/** Waits until fn() is truthy, polling; fails with the message. */
export async function eventually(fn, message, timeout = 15_000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`${message} (last: ${last})`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// A small real PNG, as a camera-less test can have one: one colour, written with zlib.
export function png(w, h, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const x of buf) c = crcTable[(c ^ x) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (kind, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(kind), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: w }, () => [r, g, b]).flat())]);
  const rows = Buffer.concat(Array.from({ length: h }, () => row));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
}
/** A fresh HOME with a vault holding the given entries, made through veyra-host; an entry's
 *  `photos` (image bytes) are added first and listed in its `attachments`. */
export async function seedVault(entries) {
  const home = mkdtempSync(join(tmpdir(), "veyra-journal-e2e-"));
  const host = spawn(join(buildDir(), "bin", "veyra-host"), [], { env: { ...process.env, HOME: home }, stdio: ["pipe", "pipe", "inherit"] });
  const answers = new Map();
  createInterface({ input: host.stdout }).on("line", (l) => {
    const m = JSON.parse(l);
    answers.get(m.id)?.(m);
  });
  let id = 0;
  const call = (cmd, args = {}) => new Promise((resolve, reject) => {
    const n = ++id;
    answers.set(n, (m) => ("err" in m ? reject(new Error(`${cmd}: ${m.err}`)) : resolve(m.ok)));
    host.stdin.write(JSON.stringify({ id: n, cmd, args }) + "\n");
  });
  await call("vault_unlock", { passphrase: PASSPHRASE });
  for (const { photos = [], ...entry } of entries) {
    const attachments = [];
    for (const bytes of photos) attachments.push((await call("attachment_add", { data_b64: bytes.toString("base64").replace(/=+$/, "") })).id);
    await call("entry_save", { entry: { metrics: null, ...entry, ...(attachments.length ? { attachments } : {}) } });
  }
  host.stdin.end();
  await new Promise((r) => host.on("close", r));
  return home;
}

/** From the gate of an existing vault into the open journal. */
export async function unlock(driver) {
  const field = await el(driver, "gate-passphrase", 30_000);
  await field.clear();
  await field.sendKeys(PASSPHRASE);
  await clickId(driver, "gate-submit");
  await el(driver, "screen-today", 30_000);
}

/** Through the first-launch ceremony of a fresh HOME, without a first entry. */
export async function createVault(driver) {
  await clickId(driver, "ceremony-begin", 30_000);
  await clickId(driver, "ceremony-understand");
  await (await el(driver, "ceremony-pass1")).sendKeys(PASSPHRASE);
  await (await el(driver, "ceremony-pass2")).sendKeys(PASSPHRASE);
  await clickId(driver, "ceremony-seal");
  await clickId(driver, "ceremony-later", 30_000);
  await el(driver, "screen-today", 30_000);
}

export async function lockAndUnlock(driver) {
  await clickId(driver, "lock");
  await unlock(driver);
}

/** Arms a failure in dev-services (the model proxy's control endpoint). */
export async function armFailure(env, body) {
  const base = new URL(env.VEYRA_API_PROXY);
  const r = await fetch(`${base.origin}/__control`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  if (!r.ok) throw new Error(`dev-services control answered ${r.status}`);
}

/** The element's visible text once it passes the check (screens fade in, so text can lag). */
export async function waitText(driver, id, check, timeout = 15_000) {
  const ok = typeof check === "string" ? (t) => t === check : (t) => check.test(t);
  let last = "";
  await el(driver, id, timeout);
  await eventually(async () => ok((last = (await textsOf(driver, id))[0] ?? "")), `text of ${id}`, timeout).catch((e) => {
    throw new Error(`${e.message}; last text ${JSON.stringify(last)}`);
  });
  return last;
}

/** Runs one journey in a fresh app; a failure leaves a screenshot, and a seeded home is removed. */
export async function journey(name, options, body) {
  const app = await startApp(options);
  try {
    await body(app);
  } catch (err) {
    await app.screenshot(name).catch(() => {});
    throw err;
  } finally {
    await app.stop();
    if (options.home) rmSync(options.home, { recursive: true, force: true });
  }
}
