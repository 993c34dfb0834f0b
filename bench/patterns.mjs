// Measures the Patterns tab in the real window with 10,000 entries of about 250 words: time from
// the tab click to the screen fully drawn (cards, fingerprint, both daily charts' curves and the
// weekly bars in the page and laid out), the first open after unlock (when the aggregates are
// computed) and later opens (when they are not); and the cost of one tooltip hover over the daily
// chart. Each figure is printed with its ratio to the same measurement on 100 entries, taken in
// the same run.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { startApp, waitFor } from "../e2e/harness.mjs";

const build = process.env.VEYRA_BUILD_DIR;
const PASSPHRASE = "bench passphrase 1";
const SESSIONS = 3; // cold opens: one per app start
const WARM = 7;
const WORDS = (
  "i me my we you they think know because maybe perhaps always never should would want hope " +
  "heart hand breath eyes morning light dark river garden home kitchen window mother friend love " +
  "grief loss remember time day year walk write make work rest sleep feel seem quiet cold warm " +
  "the a and of to in was were had is are be been with for on at by from this that it but not no " +
  "sky water stone rain snow soul prayer faith wonder question doubt change begin end leave stay"
).split(" ");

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

// About 250 words in sentences, a different mix per entry; three entries a day.
function benchEntry(i) {
  const words = [];
  for (let k = 0; k < 250; k++) words.push(WORDS[(i * 31 + k * 17 + ((i * k) % 7)) % WORDS.length]);
  let text = "";
  for (let k = 0; k < words.length; k++) text += (k % 12 === 0 ? (k ? ". " : "") : " ") + words[k];
  text += i % 5 === 0 ? "?" : ".";
  const day = new Date(2000, 0, 1 + Math.floor(i / 3));
  const date = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, "0")}-${String(day.getDate()).padStart(2, "0")}`;
  return { id: `e-bench-${i}`, date, text, mood: 1 + (i % 5), tags: [], metrics: null };
}

/** Fills a fresh vault through one veyra-host (the vault admits one process at a time), in batches. */
async function seed(home, count, batch = 1000) {
  const host = startHost(home);
  await host.call("vault_unlock", { passphrase: PASSPHRASE });
  for (let i = 0; i < count; i += batch) {
    const entries = [];
    for (let k = i; k < Math.min(count, i + batch); k++) entries.push(benchEntry(k));
    await host.call("entry_save_batch", { entries });
  }
  await host.close();
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The end is taken when a DOM mutation shows the awaited state, after forcing style and layout
// (the work a paint needs): requestAnimationFrame is throttled in a window under Xvfb.
const UNTIL = `
  const until = (check) => new Promise((resolve) => {
    if (check()) return resolve();
    const mo = new MutationObserver(() => {
      if (check()) { mo.disconnect(); resolve(); }
    });
    mo.observe(document.body, { childList: true, subtree: true, attributes: true });
  });
  const laidOut = () => document.body.getBoundingClientRect().height;
  const settle = () => new Promise((r) => setTimeout(r, 50));
  const q = (css) => document.querySelector(css);`;

const DRAWN = `() =>
    q('[data-testid="fingerprint-card"]') &&
    document.querySelectorAll('[data-testid="chart-weather"] .recharts-area-curve').length === 2 &&
    document.querySelectorAll('[data-testid="chart-self"] .recharts-line-curve').length === 2 &&
    q('[data-testid="chart-rhythm"] .recharts-bar-rectangle')`;

const OPEN_PATTERNS = `${UNTIL}
  const done = arguments[arguments.length - 1];
  (async () => {
    q('[data-testid="tab-today"]').click();
    await until(() => q('[data-testid="screen-today"]'));
    await settle();
    const t0 = performance.now();
    q('[data-testid="tab-patterns"]').click();
    await until(${DRAWN});
    laidOut();
    done(performance.now() - t0);
  })().catch(() => done(-1));`;

// One pointer move across the weather chart to a new point, until the tooltip shows its date.
const HOVER = `${UNTIL}
  const [fraction, done] = arguments;
  (async () => {
    const wrapper = q('[data-testid="chart-weather"] .recharts-wrapper');
    const box = wrapper.getBoundingClientRect();
    const label = () => q('[data-testid="chart-weather"] .recharts-tooltip-label')?.textContent ?? "";
    const before = label();
    const x = box.left + 40 + (box.width - 60) * fraction;
    const y = box.top + box.height / 2;
    await settle();
    const t0 = performance.now();
    wrapper.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: x, clientY: y }));
    await until(() => label() !== "" && label() !== before);
    laidOut();
    done(performance.now() - t0);
  })().catch(() => done(-1));`;

async function session(home) {
  const app = await startApp({ home, devServices: false });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 120_000 });
    const pass = await waitFor(driver, '[data-testid="gate-passphrase"]', 30_000);
    await pass.sendKeys(PASSPHRASE);
    await (await waitFor(driver, '[data-testid="gate-submit"]', 5_000)).click();
    await waitFor(driver, '[data-testid="screen-today"]', 180_000);
    const cold = await driver.executeAsyncScript(OPEN_PATTERNS);
    const warm = [];
    for (let i = 0; i < WARM; i++) warm.push(await driver.executeAsyncScript(OPEN_PATTERNS));
    const hovers = [];
    for (let i = 0; i < WARM; i++) hovers.push(await driver.executeAsyncScript(HOVER, (i % 2 ? 0.2 : 0.8) + i * 0.01));
    if ([cold, ...warm, ...hovers].some((t) => t < 0)) throw new Error("a measurement failed in the page");
    return { cold, warm: median(warm), hover: median(hovers) };
  } finally {
    await app.stop();
  }
}

async function measure(count) {
  const home = mkdtempSync(join(tmpdir(), "veyra-bench-patterns-"));
  try {
    await seed(home, count);
    const runs = [];
    for (let s = 0; s < SESSIONS; s++) runs.push(await session(home));
    return {
      cold: median(runs.map((r) => r.cold)),
      warm: median(runs.map((r) => r.warm)),
      hover: median(runs.map((r) => r.hover)),
    };
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

const base = await measure(100);
const big = await measure(10_000);
const line = (what, b, v) =>
  console.log(`${what}: ${v.toFixed(1)} ms with 10000 entries, ${b.toFixed(1)} ms with 100 (baseline); ratio ${(v / b).toFixed(2)}`);
line("patterns first open (aggregates computed)", base.cold, big.cold);
line("patterns open (aggregates kept)", base.warm, big.warm);
line("patterns tooltip hover", base.hover, big.hover);
