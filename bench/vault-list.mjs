// Measures the Vault tab in the real window: time from the tab click to the list painted, from one
// search keystroke to the narrowed list painted (a word, and a word with two operators), and from
// the month button to the month drawn. Each figure is printed with its ratio
// to the same measurement on a 100-entry journal, taken in the same run.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { startApp, waitFor } from "../e2e/harness.mjs";

const build = process.env.VEYRA_BUILD_DIR;
const PASSPHRASE = "bench passphrase 1";
const REPS = 7;
const WORDS = ("morning river lantern kitchen letter window garden quiet mother winter coffee train " +
  "silence promise door dream body work rest threshold craft grief memory question light").split(" ");

function startHost(home) {
  const host = spawn(join(build, "bin", "veyra-host"), [], { env: { ...process.env, HOME: home }, stdio: ["pipe", "pipe", "inherit"] });
  const pending = new Map();
  createInterface({ input: host.stdout }).on("line", (l) => {
    const msg = JSON.parse(l);
    const p = pending.get(msg.id);
    pending.delete(msg.id);
    if (p) ("err" in msg ? p.reject(new Error(msg.err)) : p.resolve(msg.ok));
  });
  let next = 1;
  const call = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, { resolve, reject });
    host.stdin.write(JSON.stringify({ id, cmd, args }) + "\n");
  });
  const close = () => {
    host.stdin.end();
    return new Promise((r) => host.on("close", r));
  };
  return { call, close };
}

function benchEntry(i) {
  const words = Array.from({ length: 60 }, (_, k) => WORDS[(i * 7 + k * 13) % WORDS.length]);
  if (i % 10 === 0) words[5] = "heron";
  const day = new Date(2000, 0, 1 + Math.floor(i / 3));
  const date = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, "0")}-${String(day.getDate()).padStart(2, "0")}`;
  return { id: `e-bench-${i}`, date, text: words.join(" ") + ".", mood: 1 + (i % 5), tags: [WORDS[i % 12]], metrics: null };
}

/**
 * Fills a fresh vault through one veyra-host (the vault admits one process at a time), a
 * thousand entries per batch; a tenth of the entries carry the search word.
 */
async function seed(home, count) {
  const host = startHost(home);
  await host.call("vault_unlock", { passphrase: PASSPHRASE });
  const BATCH = 1000;
  for (let from = 0; from < count; from += BATCH) {
    const entries = [];
    for (let i = from; i < Math.min(count, from + BATCH); i++) entries.push(benchEntry(i));
    await host.call("entry_save_batch", { entries });
  }
  await host.close();
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// In-page timing. requestAnimationFrame is throttled to about once a second in a window under
// Xvfb, so the end is taken when a DOM mutation shows the awaited state, after forcing style and
// layout (the work a paint needs), not at a frame.
const UNTIL = `
  const until = (check) => new Promise((resolve) => {
    if (check()) return resolve();
    const mo = new MutationObserver(() => {
      if (check()) { mo.disconnect(); resolve(); }
    });
    mo.observe(document.body, { childList: true, subtree: true, attributes: true });
  });
  const laidOut = () => document.body.getBoundingClientRect().height;
  const settle = () => new Promise((r) => setTimeout(r, 50));`;

const OPEN_VAULT = `${UNTIL}
  const done = arguments[arguments.length - 1];
  (async () => {
    document.querySelector('[data-testid="tab-today"]').click();
    await until(() => document.querySelector('[data-testid="screen-today"]'));
    await settle();
    const t0 = performance.now();
    document.querySelector('[data-testid="tab-vault"]').click();
    await until(() => document.querySelector('[data-testid="vault-row"]'));
    laidOut();
    done(performance.now() - t0);
  })().catch(() => done(-1));`;

const KEYSTROKE = `${UNTIL}
  const [value, expected, done] = arguments;
  const input = document.querySelector('[data-testid="vault-search"]');
  const setValue = (v) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, v);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const visible = () => Number(document.querySelector('[data-testid="vault-list"]')?.dataset.visible ?? 0);
  (async () => {
    setValue("");
    await until(() => visible() === expected.all);
    await settle();
    const t0 = performance.now();
    setValue(value);
    await until(() => visible() === expected.narrowed);
    laidOut();
    done(performance.now() - t0);
  })().catch(() => done(-1));`;

const OPEN_MONTH = `${UNTIL}
  const done = arguments[arguments.length - 1];
  (async () => {
    const button = document.querySelector('[data-testid="vault-calendar"]');
    if (document.querySelector('[data-testid="calendar"]')) {
      button.click();
      await until(() => !document.querySelector('[data-testid="calendar"]'));
    }
    await settle();
    const t0 = performance.now();
    button.click();
    await until(() => document.querySelector('[data-testid="calendar-day"]'));
    laidOut();
    done(performance.now() - t0);
  })().catch(() => done(-1));`;

// The seeded entries that hold "heron" (every 10th) and carry the tag "morning" (every 12th).
const withOperators = (count) => Math.ceil(count / 60);

async function measure(count) {
  const home = mkdtempSync(join(tmpdir(), "veyra-bench-vault-"));
  await seed(home, count);
  const app = await startApp({ home, devServices: false });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 120_000 });
    const pass = await waitFor(driver, '[data-testid="gate-passphrase"]', 30_000);
    await pass.sendKeys(PASSPHRASE);
    await (await waitFor(driver, '[data-testid="gate-submit"]', 5_000)).click();
    await waitFor(driver, '[data-testid="screen-today"]', 120_000);
    const opens = [];
    for (let i = 0; i < REPS; i++) opens.push(await driver.executeAsyncScript(OPEN_VAULT));
    const expected = { all: count, narrowed: Math.ceil(count / 10) };
    const keys = [];
    for (let i = 0; i < REPS; i++) keys.push(await driver.executeAsyncScript(KEYSTROKE, "heron", expected));
    const ops = [];
    const narrowed = { all: count, narrowed: withOperators(count) };
    for (let i = 0; i < REPS; i++)
      ops.push(await driver.executeAsyncScript(KEYSTROKE, "heron tag:morning from:2000-01-01", narrowed));
    const months = [];
    for (let i = 0; i < REPS; i++) months.push(await driver.executeAsyncScript(OPEN_MONTH));
    if ([...opens, ...keys, ...ops, ...months].some((t) => t < 0)) throw new Error("a measurement failed in the page");
    return { open: median(opens), key: median(keys), ops: median(ops), month: median(months) };
  } finally {
    await app.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

const base = await measure(100);
const big = await measure(10_000);
const line = (what, b, v) =>
  console.log(`${what}: ${v.toFixed(1)} ms with 10000 entries, ${b.toFixed(1)} ms with 100 (baseline); ratio ${(v / b).toFixed(2)}`);
line("vault list first paint", base.open, big.open);
line("vault search keystroke", base.key, big.key);
line("vault search keystroke, a word, tag: and from:", base.ops, big.ops);
line("vault month view opened", base.month, big.month);
