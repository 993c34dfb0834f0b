// Steps shared by the journal journeys: seeding a vault through veyra-host, getting past the
// gate or the ceremony, and talking to dev-services' control endpoint.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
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

/** A fresh HOME with a vault holding the given entries, made through veyra-host. */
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
  for (const entry of entries) await call("entry_save", { entry: { metrics: null, ...entry } });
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
