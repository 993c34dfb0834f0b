// Measures the Patterns tab in the real window with 10,000 entries of about 250 words: time from
// the tab click to the screen fully drawn (cards, fingerprint, both daily charts' curves and the
// weekly bars shown and laid out). The first open is taken in separate app starts: right after
// unlock, first with nothing kept on this machine (every entry's metrics to compute) and then with
// the records an earlier start kept; and once the window has finished its background work after
// unlock (the web process quiet). Then later opens, and the cost of one
// tooltip hover over the daily chart. Each figure is printed with its ratio to the same
// measurement on 100 entries, taken in the same run, with the load average beside it.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { appPid, findDescendant, startApp, waitFor } from "../e2e/harness.mjs";
import { RECORD_GAPS, sampleThread, splitStalls, TAKE_GAPS } from "./thread-sampler.mjs";

const build = process.env.VEYRA_BUILD_DIR;
const PASSPHRASE = "bench passphrase 1";
// PATTERNS_ENTRIES measures another journal size against the same 100-entry baseline (issue 16's
// 100,000); PATTERNS_SESSIONS takes fewer app starts of each kind where one start is long.
const BIG = Number(process.env.PATTERNS_ENTRIES ?? 10_000);
const SESSIONS = Number(process.env.PATTERNS_SESSIONS ?? 3); // of each kind of first open: one per app start
// Time limits grow with the journal: the work to wait for does.
const SLOW = Math.max(1, BIG / 10_000);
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

// About 250 words in sentences, a different text per entry; three entries a day.
function benchEntry(i) {
  const words = [];
  for (let k = 0; k < 250; k++) words.push(WORDS[(i * 31 + k * 17 + ((i * k) % 7)) % WORDS.length]);
  // The number makes every text its own (the mix repeats after some hundreds of entries) and
  // changes none of its metrics.
  let text = `${i} `;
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

// Shown: a kept screen can be in the page while hidden, so being there is not enough.
const DRAWN = `() => {
    const shown = (el) => !!el && getComputedStyle(el).visibility === "visible" && el.getBoundingClientRect().height > 0;
    return shown(q('[data-testid="fingerprint-card"]')) &&
      document.querySelectorAll('[data-testid="chart-weather"] .recharts-area-curve').length === 2 &&
      document.querySelectorAll('[data-testid="chart-self"] .recharts-line-curve').length === 2 &&
      shown(q('[data-testid="chart-weather"] .recharts-area-curve')) &&
      shown(q('[data-testid="chart-self"] .recharts-line-curve')) &&
      shown(q('[data-testid="chart-rhythm"] path.week-bars'));
  }`;

const OPEN_PATTERNS = `${UNTIL}
  const done = arguments[arguments.length - 1];
  (async () => {
    q('[data-testid="tab-today"]').click();
    await until(() => q('[data-testid="screen-today"]'));
    await settle();
    const t0 = performance.now();
    window.__benchClick = t0;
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

// CPU time (ms) of a process's threads so far, from /proc: what it did, whatever the scheduler
// made of the wall clock. Painting threads are left out: the side bar's breathing dot keeps them
// busy for as long as the window is open (software GL under Xvfb).
const PAINTING = /^(llvmpipe|eadedCompositor|Skia|ReceiveQueue)/;
function cpuMs(pid) {
  let total = 0;
  for (const t of readdirSync(`/proc/${pid}/task`)) {
    try {
      const st = readFileSync(`/proc/${pid}/task/${t}/stat`, "utf8");
      if (PAINTING.test(st.slice(st.indexOf("(") + 1, st.lastIndexOf(")")))) continue;
      const f = st.slice(st.lastIndexOf(")") + 2).split(" ");
      total += ((Number(f[11]) + Number(f[12])) * 1000) / 100;
    } catch {}
  }
  return total;
}

/** Waits until the web process's script, layout and worker threads have used under 5% of a core
 *  for 2 s; returns the time until that quiet began, in ms. */
async function quiet(pid) {
  const t0 = Date.now();
  const samples = [cpuMs(pid)];
  for (;;) {
    await new Promise((r) => setTimeout(r, 250));
    samples.push(cpuMs(pid));
    if (samples.length > 9) samples.shift();
    if (samples.length === 9 && samples[8] - samples[0] < 100) return Date.now() - t0 - 2000;
    if (Date.now() - t0 > 180_000 * SLOW) throw new Error("the web process never went quiet");
  }
}

const load = () => Number(readFileSync("/proc/loadavg", "utf8").split(" ")[0]);

// early: the first open right after Today appears; otherwise once the web process is quiet,
// followed by later opens and hovers.
async function session(home, early) {
  const app = await startApp({ home, devServices: false });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 120_000 * SLOW });
    const pass = await waitFor(driver, '[data-testid="gate-passphrase"]', 30_000);
    await pass.sendKeys(PASSPHRASE);
    await (await waitFor(driver, '[data-testid="gate-submit"]', 5_000)).click();
    await waitFor(driver, '[data-testid="screen-today"]', 180_000 * SLOW);
    const loads = [load()];
    if (early) {
      const first = await driver.executeAsyncScript(OPEN_PATTERNS);
      if (first < 0) throw new Error("a measurement failed in the page");
      // When the sums were ready, from the click (negative: before it), and from the journal's
      // arrival in the page.
      const [ready, loaded, click, start, records, summary] = await driver.executeScript(
        "const at = (n) => performance.getEntriesByName(n).at(-1)?.startTime ?? null;" +
          "return [at('veyra:patterns-ready'), at('veyra:loaded'), window.__benchClick ?? null," +
          " at('veyra:patterns-start'), at('veyra:patterns-records'), at('veyra:patterns-summary')];",
      );
      const sums =
        summary !== null
          ? { summary: summary - click }
          : ready === null
          ? null
          : { fromClick: ready - click, fromLoaded: ready - loaded, start: start - loaded, records: records - loaded };
      return { first, sums, loads: [...loads, load()] };
    }
    // Meanwhile, the page's longest task of its own: the background work must not hold the window.
    const web = findDescendant(appPid(app), "WebKitWebProces");
    await driver.executeScript(RECORD_GAPS, 50);
    const sampler = sampleThread(web);
    // Quiet alone can come while the backend still lists (a long journal): the sums come first.
    const t0 = Date.now();
    while (!(await driver.executeScript("return performance.getEntriesByName('veyra:patterns-ready').length > 0"))) {
      if (Date.now() - t0 > 180_000 * SLOW) throw new Error("the Patterns sums were never ready");
      await new Promise((r) => setTimeout(r, 250));
    }
    const waited = Date.now() - t0;
    const settle = waited + (await quiet(web));
    sampler.stop();
    const stalls = splitStalls(await driver.executeScript(TAKE_GAPS), sampler.samples);
    const task = stalls[0]?.run ?? 0;
    loads.push(load());
    const first = await driver.executeAsyncScript(OPEN_PATTERNS);
    const warm = [];
    for (let i = 0; i < WARM; i++) warm.push(await driver.executeAsyncScript(OPEN_PATTERNS));
    const hovers = [];
    for (let i = 0; i < WARM; i++) hovers.push(await driver.executeAsyncScript(HOVER, (i % 2 ? 0.2 : 0.8) + i * 0.01));
    if ([first, ...warm, ...hovers].some((t) => t < 0)) throw new Error("a measurement failed in the page");
    loads.push(load());
    return { settle, task, first, warm: median(warm), hover: median(hovers), loads };
  } finally {
    await app.stop();
  }
}

async function measure(count) {
  const home = mkdtempSync(join(tmpdir(), "veyra-bench-patterns-"));
  try {
    await seed(home, count);
    // The first start finds nothing kept on this machine; later ones find the records of the
    // Patterns sums that an earlier start wrote (each session that waits for quiet has them
    // written by then).
    const kept = join(home, ".cache", "veyra", "patterns.vrc");
    const cold = await session(home, true);
    const early = [];
    const ready = [];
    let keptBytes = 0;
    for (let s = 0; s < SESSIONS; s++) {
      ready.push(await session(home, false));
      keptBytes = existsSync(kept) ? statSync(kept).size : 0;
      early.push(await session(home, true));
    }
    const loads = [cold, ...early, ...ready].flatMap((r) => r.loads);
    const sumsAt = (r) =>
      r.sums?.summary !== undefined
        ? `drawn from the figures kept for the listing, read ${r.sums.summary.toFixed(0)} ms after the click`
        : r.sums
        ? `${r.sums.fromClick.toFixed(0)} ms after the click (from the journal's arrival: work started ` +
          `${r.sums.start.toFixed(0)}, records in ${r.sums.records.toFixed(0)}, sums ready ${r.sums.fromLoaded.toFixed(0)} ms)`
        : "summed on the click";
    return {
      sumsCold: sumsAt(cold),
      sumsEarly: early.map(sumsAt).join("; "),
      keptBytes,
      cold: cold.first,
      early: median(early.map((r) => r.first)),
      settle: median(ready.map((r) => r.settle)),
      task: median(ready.map((r) => r.task)),
      first: median(ready.map((r) => r.first)),
      warm: median(ready.map((r) => r.warm)),
      hover: median(ready.map((r) => r.hover)),
      load: `${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}`,
    };
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

const base = await measure(100);
const big = await measure(BIG);
console.log(`load average (1 min) during the runs: ${base.load} with 100 entries, ${big.load} with ${BIG}`);
console.log(`records kept on this machine: ${big.keptBytes} bytes with ${BIG} entries, ${base.keptBytes} with 100 (summed at once, none kept)`);
const line = (what, key) =>
  console.log(
    `${what}: ${big[key].toFixed(1)} ms with ${BIG} entries, ${base[key].toFixed(1)} ms with 100 (baseline); ` +
      `ratio ${(big[key] / base[key]).toFixed(2)}`,
  );
line("background work after unlock (until the web process is quiet)", "settle");
line("  the page's longest task of its own meanwhile (time on a core within one stall)", "task");
line("patterns first open, once that work is done", "first");
line("patterns first open right after unlock, nothing kept on this machine yet", "cold");
line("patterns first open right after unlock, with the records kept by an earlier start", "early");
console.log(`  sums ready, ${BIG} entries: nothing kept: ${big.sumsCold}; kept: ${big.sumsEarly}`);
line("patterns later opens", "warm");
line("patterns tooltip hover", "hover");
