// Measures, in the real window, with 500 queued letters and with 5 (the baseline):
// - open: from the Legacy tab's click to the tab drawn with its queue count, every group's
//   heading and the first screenful of cards (10, or all of a shorter queue), laid out;
// - all cards: from the click to every letter's card in the page (the queue draws the rest in
//   slices after the first paint), and the longest the page's thread was busy meanwhile;
// - the queue's load over the bridge alone.
// Opens are the median of 7; the first after unlock is printed beside it, as the window reads
// the queue in a quiet moment after unlock and later opens draw what it holds.
// And a river page change against a click that changes nothing (the baseline of event delivery
// and measuring).
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { startApp, waitFor } from "../e2e/harness.mjs";
import { LONGEST_TASK } from "./page-probe.mjs";

const build = process.env.VEYRA_BUILD_DIR;
const PASSPHRASE = "bench passphrase 1";
const REPS = 7;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function seed(home, letters) {
  const host = spawn(join(build, "bin", "veyra-host"), [], { env: { ...process.env, HOME: home }, stdio: ["pipe", "pipe", "inherit"] });
  const pending = new Map();
  createInterface({ input: host.stdout }).on("line", (l) => {
    const m = JSON.parse(l);
    pending.get(m.id)?.(m);
  });
  let next = 1;
  const call = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, (m) => ("err" in m ? reject(new Error(m.err)) : resolve(m.ok)));
    host.stdin.write(JSON.stringify({ id, cmd, args }) + "\n");
  });
  await call("vault_unlock", { passphrase: PASSPHRASE });
  const queue = Array.from({ length: letters }, (_, i) => {
    const day = new Date(2030, 0, 1 + i);
    const key = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, "0")}-${String(day.getDate()).padStart(2, "0")}`;
    const draft = i % 4 === 0;
    return {
      id: `lt-${1700000000000 + i}-ab${String(i % 100).padStart(2, "0")}`,
      created: "2026-01-01",
      text: `Dear friend number ${i},\n` + "the light on the water this morning made me think of you. ".repeat(6),
      composeMode: "text",
      durationSeconds: null,
      recipients: [{ name: `Friend ${i}`, email: `friend${i}@example.org` }],
      rule: i % 7 === 0 ? { kind: "manual" } : { kind: "date", date: key },
      mode: draft ? "draft" : "capsule",
      releaseDate: i % 7 === 0 ? null : key,
      status: draft ? "draft" : i % 7 === 0 ? "held" : "queued",
      sourceEntryId: null,
      // No server ids: the status request would measure the network, not the tab.
      senderLabel: "",
    };
  });
  await call("legacy_queue_save", { json: JSON.stringify(queue) });
  host.stdin.end();
  await new Promise((r) => host.on("close", r));
}

// requestAnimationFrame is throttled under Xvfb; the end is a DOM mutation showing the awaited
// state, after forcing style and layout.
const UNTIL = `
  const until = (check) => new Promise((resolve) => {
    if (check()) return resolve();
    const mo = new MutationObserver(() => { if (check()) { mo.disconnect(); resolve(); } });
    mo.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
  });
  const laidOut = () => document.body.getBoundingClientRect().height;
  const settle = () => new Promise((r) => setTimeout(r, 50));
  const q = (id) => document.querySelector('[data-testid="' + id + '"]');`;

const OPEN_LEGACY = `${UNTIL}${LONGEST_TASK}
  const [count, done] = arguments;
  const FIRST = Math.min(count, 10);
  (async () => {
    q("tab-today").click();
    await until(() => q("screen-today"));
    await settle();
    const probe = longestTask();
    const t0 = performance.now();
    q("tab-legacy").click();
    await until(() => {
      if (q("legacy-count")?.textContent !== count + " letters queued") return false;
      const groups = [...document.querySelectorAll('[data-testid^="group-"]')];
      const headed = groups.length > 0 && groups.every((g) => /· \\d+$/.test(g.querySelector("h2")?.textContent ?? ""));
      return headed && document.querySelectorAll('[data-testid="letter-card"]').length >= FIRST;
    });
    laidOut();
    const open = performance.now() - t0;
    await until(() => document.querySelectorAll('[data-testid="letter-card"]').length === count);
    laidOut();
    const all = performance.now() - t0;
    const longest = probe.stop();
    done({ open, all, longest });
  })().catch(() => done(null));`;

const LOAD_QUEUE = `
  const done = arguments[arguments.length - 1];
  const t0 = performance.now();
  window.__veyra__.invoke("legacy_queue_load").then(() => done(performance.now() - t0), () => done(-1));`;

const RIVER_CLICK = `${UNTIL}
  const [button, done] = arguments;
  (async () => {
    if (!q("screen-echoes")) { q("tab-echoes").click(); await until(() => q("river-caption")); }
    if (button === "river-next" && q("river-caption").textContent === "today's river") {
      while (q("river-prev") && !q("river-prev").disabled) { q("river-prev").click(); await settle(); }
    }
    await settle();
    const before = q("river-spread").dataset.page;
    const t0 = performance.now();
    q(button).click();
    // An idle click changes nothing: wait one macrotask instead of a mutation.
    if (button === "river-next") await until(() => q("river-spread")?.dataset.page !== before);
    else await new Promise((r) => setTimeout(r, 0));
    laidOut();
    done(performance.now() - t0);
  })().catch(() => done(-1));`;

async function withApp(letters, body) {
  const home = mkdtempSync(join(tmpdir(), "veyra-bench-legacy-"));
  await seed(home, letters);
  const app = await startApp({ home, devServices: false });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 120_000 });
    await (await waitFor(driver, '[data-testid="gate-passphrase"]', 30_000)).sendKeys(PASSPHRASE);
    await (await waitFor(driver, '[data-testid="gate-submit"]', 5_000)).click();
    await waitFor(driver, '[data-testid="screen-today"]', 120_000);
    return await body(driver);
  } finally {
    await app.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

async function repeat(driver, script, arg) {
  const times = [];
  for (let i = 0; i < REPS; i++) times.push(await driver.executeAsyncScript(script, arg));
  if (times.some((t) => t === null || t < 0)) throw new Error("a measurement failed in the page");
  return median(times);
}

async function opens(driver, count) {
  const runs = [];
  for (let i = 0; i < REPS; i++) runs.push(await driver.executeAsyncScript(OPEN_LEGACY, count));
  if (runs.some((r) => r === null)) throw new Error("a measurement failed in the page");
  return {
    first: runs[0].open,
    open: median(runs.map((r) => r.open)),
    all: median(runs.map((r) => r.all)),
    longest: median(runs.map((r) => r.longest)),
    load: await repeat(driver, LOAD_QUEUE),
  };
}

const small = await withApp(5, (d) => opens(d, 5));
const { big, turn, idle } = await withApp(500, async (d) => ({
  big: await opens(d, 500),
  turn: await repeat(d, RIVER_CLICK, "river-next"),
  idle: await repeat(d, RIVER_CLICK, "river-caption"),
}));
const ms = (x) => `${x.toFixed(1)} ms`;
console.log(`legacy tab open (groups and first cards drawn): ${ms(big.open)} with 500 letters, ${ms(small.open)} with 5 (baseline); ratio ${(big.open / small.open).toFixed(2)}; target 100 ms`);
console.log(`  first open after unlock: ${ms(big.first)} with 500, ${ms(small.first)} with 5 (the queue may not be read yet)`);
console.log(`legacy tab, every card in the page: ${ms(big.all)} with 500 letters, ${ms(small.all)} with 5 (baseline); ratio ${(big.all / small.all).toFixed(2)}`);
console.log(`  longest task meanwhile: ${ms(big.longest)} with 500, ${ms(small.longest)} with 5; queue load over the bridge: ${ms(big.load)} with 500, ${ms(small.load)} with 5`);
console.log(`river page change: ${ms(turn)}, idle click ${ms(idle)} (baseline); ratio ${(turn / Math.max(idle, 0.1)).toFixed(2)}; one frame is 16.7 ms`);
