// Measures a large journal in the real window against small baselines taken in the same run:
//   unlock -> journal open (the top bar's count shown and the page answering input), 10,000 and
//   100,000 entries against 10, with where the time went; then the whole list in (the rest of
//   the listing arrives in pieces after the journal is shown) and the page's longest pause
//   meanwhile;
//   memory (PSS over the app and its WebKit processes) against an empty vault, taken once the
//   journal is at rest (the whole list in, Patterns' background work done, memory steady), per
//   process and, for the web process, by kind of mapping and JavaScript heap;
//   the Vault tab, a search keystroke, saving one entry and the Vault tab after a save, against
//   the same with 10 entries.
// Entries hold 60-300 words. Every window starts fresh on a copy (hard links: the app only ever
// replaces files) of a vault seeded once and kept in the bench cache.
import fs from "node:fs";
import { kill, startApp, startXvfb, waitFor } from "../e2e/harness.mjs";
import { appMemory, appProcesses, atRest, describeMemory, processMemory } from "./app-memory.mjs";
import { freshHome, MARKER, PASSPHRASE, seededHome, startHost } from "./journal-seed.mjs";

const SIZES = (process.env.SIZES ?? "10 10000 100000").split(/\s+/).filter(Boolean).map(Number);
const REPS = Number(process.env.REPS ?? 3);
// ONLY=memory skips the timing windows; MEMORY_REPS windows per size measure memory at rest.
const ONLY = process.env.ONLY ?? "";
const MEMORY_REPS = Number(process.env.MEMORY_REPS ?? 1);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** The backend alone (veyra-host): derivation, and the listing up to its text read in. */
async function hostFigures(count) {
  const seeded = await seededHome(count);
  const host = startHost(seeded);
  try {
    let t = performance.now();
    const unlocked = await host.call("vault_unlock", { passphrase: PASSPHRASE });
    const derive = unlocked.at - t;
    t = performance.now();
    const listed = await host.call("entry_load_all");
    if (listed.ok.length !== count) throw new Error(`host listed ${listed.ok.length} of ${count}`);
    return { derive, list: listed.at - t };
  } finally {
    await host.close();
  }
}

// ---- the window ----

// The "3 s after the open" figure: PSS over the app and every process it started.
function appPss(driverPid) {
  return appProcesses(driverPid).reduce((kib, { pid }) => kib + processMemory(pid).pss, 0) / 1024;
}

// In-page waiting. requestAnimationFrame is throttled to about once a second in a window under
// Xvfb, so an end is taken when a DOM mutation shows the awaited state, after forcing style and
// layout (the work a paint needs), then after one more task: the page answers input.
const UNTIL = `
  const until = (check) => new Promise((resolve) => {
    if (check()) return resolve();
    const mo = new MutationObserver(() => {
      if (check()) { mo.disconnect(); resolve(); }
    });
    mo.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
  });
  const laidOut = () => document.body.getBoundingClientRect().height;
  const nextTask = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = r; c.port2.postMessage(0); });
  const settle = () => new Promise((r) => setTimeout(r, 50));
  const setValue = (el, v) => {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, v);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const $ = (id) => document.querySelector('[data-testid="' + id + '"]');`;

const UNLOCK = `${UNTIL}
  const [passphrase, count, done] = arguments;
  (async () => {
    await until(() => $("gate-passphrase"));
    setValue($("gate-passphrase"), passphrase);
    await settle();
    performance.clearMarks();
    const t0 = performance.now();
    $("gate-submit").click();
    await until(() => $("entry-count")?.textContent === count + " entries");
    laidOut();
    await nextTask();
    const t1 = performance.now();
    // The rest of the list arrives; how late a task waiting to run gets meanwhile.
    let pause = 0;
    let last = performance.now();
    let listed = false;
    const ping = new MessageChannel();
    ping.port1.onmessage = () => {
      const now = performance.now();
      pause = Math.max(pause, now - last);
      last = now;
      if (!listed) setTimeout(() => ping.port2.postMessage(0), 4);
    };
    ping.port2.postMessage(0);
    const has = () => performance.getEntriesByName("veyra:listed-all").length > 0;
    await new Promise((resolve) => {
      if (has()) return resolve();
      const po = new PerformanceObserver(() => {
        if (has()) { po.disconnect(); resolve(); }
      });
      po.observe({ entryTypes: ["mark"] });
    });
    await nextTask();
    laidOut();
    const t2 = performance.now();
    listed = true;
    const marks = {};
    for (const m of performance.getEntriesByType("mark")) if (m.name.startsWith("veyra:")) marks[m.name.slice(6)] = m.startTime - t0;
    done({ total: t1 - t0, whole: t2 - t0, pause, marks });
  })().catch((e) => done({ error: String(e) }));`;

// The listing again from the page: its round trip through the bridge, and how long the page
// alone takes to parse the same text (the rest of the trip is the backend and the transfer).
const RELIST = `
  const done = arguments[arguments.length - 1];
  (async () => {
    const t0 = performance.now();
    const list = await window.__veyra__.invoke("entry_load_all");
    const trip = performance.now() - t0;
    const text = JSON.stringify(list);
    const t1 = performance.now();
    JSON.parse(text);
    done({ trip, parse: performance.now() - t1, mib: text.length / 1048576 });
  })().catch((e) => done({ error: String(e) }));`;

const OPEN_VAULT = `${UNTIL}
  const done = arguments[arguments.length - 1];
  (async () => {
    $("tab-today").click();
    await until(() => $("screen-today"));
    await settle();
    const t0 = performance.now();
    $("tab-vault").click();
    await until(() => $("vault-row"));
    laidOut();
    done(performance.now() - t0);
  })().catch((e) => done({ error: String(e) }));`;

const KEYSTROKE = `${UNTIL}
  const [value, expected, done] = arguments;
  const visible = () => Number($("vault-list")?.dataset.visible ?? 0);
  (async () => {
    setValue($("vault-search"), "");
    await until(() => visible() === expected.all);
    await settle();
    const t0 = performance.now();
    setValue($("vault-search"), value);
    await until(() => visible() === expected.narrowed);
    laidOut();
    done(performance.now() - t0);
  })().catch((e) => done({ error: String(e) }));`;

// Saving from the Playground: the click to the list holding the entry and the backend's answer
// in (a sync command answered after it has answered); also when the trace showed, the page's part.
const SAVE = `${UNTIL}
  const [text, done] = arguments;
  (async () => {
    if (!$("screen-playground")) {
      $("tab-playground").click();
      await until(() => $("screen-playground"));
    }
    setValue($("playground-text"), text);
    await settle();
    const before = $("save-trace");
    const t0 = performance.now();
    $("playground-save").click();
    await until(() => $("save-trace") && $("save-trace") !== before);
    const trace = performance.now() - t0;
    await window.__veyra__.invoke("vault_status");
    done({ total: performance.now() - t0, trace });
  })().catch((e) => done({ error: String(e) }));`;

function check(v, what) {
  if (v && typeof v === "object" && "error" in v) throw new Error(`${what}: ${v.error}`);
  return v;
}

async function openOnce(count, display, interactions) {
  const home = await freshHome(count);
  const app = await startApp({ home, display, devServices: false, env: process.env.VEYRA_PAGE_MODULE ? { VEYRA_PAGE_MODULE: process.env.VEYRA_PAGE_MODULE } : {} });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 600_000 });
    await waitFor(driver, '[data-testid="gate-passphrase"]', 30_000);
    const opened = check(await driver.executeAsyncScript(UNLOCK, PASSPHRASE, count), "unlock");
    // The loads and first paints settle; then what the open journal holds.
    await sleep(3000);
    const pss = appPss(app.driverProcess.pid);
    const out = { ...opened, pss };
    if (interactions) {
      const tabs = [];
      for (let i = 0; i < 5; i++) tabs.push(check(await driver.executeAsyncScript(OPEN_VAULT), "vault tab"));
      const keys = [];
      const expected = { all: count, narrowed: Math.ceil(count / 10) };
      for (let i = 0; i < 5; i++) keys.push(check(await driver.executeAsyncScript(KEYSTROKE, MARKER, expected), "keystroke"));
      const saves = [];
      for (let i = 0; i < 5; i++) saves.push(check(await driver.executeAsyncScript(SAVE, `A short evening note, take ${i}.`), "save"));
      // The Vault drawn for the list a save made: what a save leaves for a screen's next drawing.
      const tabsAfterSave = [];
      for (let i = 0; i < 3; i++) {
        check(await driver.executeAsyncScript(SAVE, `Another short note, take ${i}.`), "save");
        tabsAfterSave.push(check(await driver.executeAsyncScript(OPEN_VAULT), "vault tab after a save"));
      }
      Object.assign(out, {
        tab: median(tabs), key: median(keys), save: median(saves.map((s) => s.total)),
        saveTrace: median(saves.map((s) => s.trace)), tabAfterSave: median(tabsAfterSave),
      });
      // Last: the second listing leaves some 400 MB for the collector, which the timings above
      // would otherwise pay for.
      out.relist = check(await driver.executeAsyncScript(RELIST), "relist");
    }
    return out;
  } finally {
    await app.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

// A window of its own: memory once the journal is at rest. The engine logs its collections
// (JSC_logGC) so the JavaScript heaps' sizes can be read; the timing windows run without it.
async function memoryOnce(count, display) {
  const home = await freshHome(count);
  const app = await startApp({ home, display, devServices: false, env: { JSC_logGC: "1" } });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 600_000 });
    await waitFor(driver, '[data-testid="gate-passphrase"]', 30_000);
    const opened = check(await driver.executeAsyncScript(UNLOCK, PASSPHRASE, count), "unlock");
    const patternsDone = () =>
      driver.executeScript('return performance.getEntriesByName("veyra:patterns-ready").length > 0');
    const rest = await atRest(app.driverProcess.pid, count > 0 ? patternsDone : async () => true);
    const memory = appMemory(app.driverProcess.pid, app.driverProcess.stderrText);
    return { whole: opened.whole, rest: { ...rest, waited: rest.waited + opened.whole }, memory };
  } finally {
    await app.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

async function measure(count, display) {
  const memory = [];
  for (let r = 0; r < MEMORY_REPS; r++) memory.push(await memoryOnce(count, display));
  // The window whose total is the median.
  const atRestRun = [...memory].sort((a, b) => a.memory.total - b.memory.total)[Math.floor(memory.length / 2)];
  if (ONLY === "memory") return { count, atRest: atRestRun };
  const runs = [];
  for (let r = 0; r < REPS; r++) runs.push(await openOnce(count, display, r === REPS - 1 && count > 0));
  const pick = (f) => median(runs.map(f).filter((x) => typeof x === "number"));
  const last = runs[runs.length - 1];
  const mark = (name) => pick((r) => r.marks[name]);
  return {
    count,
    total: pick((r) => r.total),
    whole: pick((r) => r.whole),
    pause: pick((r) => r.pause),
    pss: pick((r) => r.pss),
    marks: { reload: mark("reload"), listed: mark("listed"), prepared: mark("prepared"), loaded: mark("loaded") },
    relist: last.relist,
    tab: last.tab,
    key: last.key,
    save: last.save,
    saveTrace: last.saveTrace,
    tabAfterSave: last.tabAfterSave,
    host: count > 0 ? await hostFigures(count) : null,
    atRest: atRestRun,
  };
}

const ms = (v) => (typeof v === "number" && Number.isFinite(v) ? `${v.toFixed(1)} ms` : "n/a");

function breakdown(m) {
  const { marks, host, relist } = m;
  const trip = marks.listed - marks.reload;
  console.log(`  ${m.count} entries: open ${ms(m.total)} = derive+unlock ${ms(marks.reload)}` +
    ` + listing's first answer round trip ${ms(trip)} + screen entries ${ms(marks.prepared - marks.listed)}` +
    ` + other loads ${ms(marks.loaded - marks.prepared)} + first paint ${ms(m.total - marks.loaded)}`);
  console.log(`    whole list in ${ms(m.whole)} after unlock (${ms(m.whole - m.total)} after the open);` +
    ` the page's longest pause meanwhile ${ms(m.pause)}`);
  if (host && relist) {
    const transfer = relist.trip - host.list - relist.parse;
    console.log(`    listing again from the page: round trip ${ms(relist.trip)} = backend list ${ms(host.list)}` +
      ` (veyra-host alone; derive there ${ms(host.derive)}) + parse ${ms(relist.parse)} of ${relist.mib.toFixed(1)} MiB` +
      ` (the page alone) + transfer ${ms(transfer)} (the rest)`);
  }
}

function printTimings(results, base, empty) {
  console.log(`unlock -> journal open, breakdown (medians of ${REPS} fresh windows):`);
  for (const m of results.values()) if (m.count > 0) breakdown(m);
  for (const m of results.values()) {
    if (m.count === base.count || m.count === 0) continue;
    const line = (what, v, b) =>
      console.log(`${what}: ${ms(v)} with ${m.count} entries, ${ms(b)} with ${base.count} (baseline); ratio ${(v / b).toFixed(2)}`);
    line("unlock -> journal open", m.total, base.total);
    line("unlock -> whole list in", m.whole, base.whole);
    line("vault tab", m.tab, base.tab);
    line("vault search keystroke", m.key, base.key);
    line("save one entry", m.save, base.save);
    console.log(`  of which the click to the trace shown (the page's part): ${ms(m.saveTrace)} with ${m.count} entries, ${ms(base.saveTrace)} with ${base.count}; the rest is the save's answer through the bridge and the sync command after it`);
    line("vault tab after a save", m.tabAfterSave, base.tabAfterSave);
    console.log(`memory 3 s after the open with ${m.count} entries: ${m.pss.toFixed(1)} MiB PSS, empty vault ${empty.pss.toFixed(1)} MiB; ratio ${(m.pss / empty.pss).toFixed(2)} (the list may not be whole yet: see memory at rest above)`);
  }
  console.log(`baseline detail: ${base.count} entries open ${ms(base.total)}, memory ${base.pss.toFixed(1)} MiB; empty vault open ${ms(empty.total)}`);
}

const xvfb = process.env.DISPLAY ? null : await startXvfb();
const display = process.env.DISPLAY || xvfb.display;
try {
  const results = new Map();
  for (const n of [0, ...SIZES]) results.set(n, await measure(n, display));
  const base = results.get(SIZES[0]);
  const empty = results.get(0);
  const mib = (k) => k / 1024;
  console.log(`memory at rest (the whole list in, Patterns' work done, memory steady and idle 6 s; ${MEMORY_REPS} window(s) each):`);
  for (const m of results.values()) {
    const r = m.atRest;
    const anon = r.memory.procs.reduce((n, p) => n + p.anon, 0);
    console.log(`  ${m.count} entries: ${mib(r.memory.total).toFixed(1)} MiB PSS, of which anonymous ${mib(anon).toFixed(1)};` +
      ` at rest ${(r.rest.waited / 1000).toFixed(1)} s after unlock${r.rest.rested ? "" : " (NOT at rest: gave up waiting)"}`);
    console.log(describeMemory(r.memory));
  }
  const emptyAnon = empty.atRest.memory.procs.reduce((n, p) => n + p.anon, 0);
  for (const m of results.values()) {
    if (m.count === 0) continue;
    const r = m.atRest.memory;
    const anon = r.procs.reduce((n, p) => n + p.anon, 0);
    console.log(`memory at rest with ${m.count} entries: ${mib(r.total).toFixed(1)} MiB PSS, empty vault ${mib(empty.atRest.memory.total).toFixed(1)} MiB (baseline); ratio ${(r.total / empty.atRest.memory.total).toFixed(2)}` +
      ` (anonymous only: ${mib(anon).toFixed(1)} vs ${mib(emptyAnon).toFixed(1)} MiB, +${mib(anon - emptyAnon).toFixed(1)})`);
  }
  if (ONLY !== "memory") printTimings(results, base, empty);
} finally {
  if (xvfb) await kill(xvfb.child);
}
