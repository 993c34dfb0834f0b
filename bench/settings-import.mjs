// Measures, in the real window: the Settings tab from its click to the screen laid out (against
// the Today tab); a 10,000-message mailbox (.mbox, about 20 MB) from the picker's change event to
// the confirmation and on to the last entry saved, against 100 messages, with the window's peak
// memory meanwhile against the same journal opened afresh without an import (and, apart, in the
// 10 s after it, while Patterns sums the new entries); and a 5,000-page PDF
// from the picker to the confirmation against pdftotext's time on the same file. While an import
// runs, a 10 ms timer records the longest stall of the page's main thread. A stall is not always
// the page's own work: on a busy machine the web process may simply not get a core. So the web
// process's main thread is sampled from /proc meanwhile (its schedstat: time on a core, time
// waiting for one), and each long stall is split into on-core, waiting-for-a-core and blocked time.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { appPid, By, findDescendant, startApp, waitFor } from "../e2e/harness.mjs";
import { mailbox, writeFixture } from "../e2e/journeys/settings-support.mjs";
import { appProcesses, processMemory } from "./app-memory.mjs";
import { writePdf } from "./pdf-pages.mjs";
import { sampleThread, splitStalls } from "./thread-sampler.mjs";

const build = process.env.VEYRA_BUILD_DIR;
const PASSPHRASE = "bench passphrase 1";
const REPS = 7;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function emptyVault(home) {
  const host = spawn(join(build, "bin", "veyra-host"), [], { env: { ...process.env, HOME: home }, stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: host.stdout });
  const answered = new Promise((resolve) => lines.once("line", resolve));
  host.stdin.write(JSON.stringify({ id: 1, cmd: "vault_unlock", args: { passphrase: PASSPHRASE } }) + "\n");
  const line = JSON.parse(await answered);
  if ("err" in line) throw new Error(line.err);
  host.stdin.end();
  await new Promise((r) => host.on("close", r));
}

const OPEN_TAB = `
  const [from, to, done] = arguments;
  const until = (check) => new Promise((resolve) => {
    if (check()) return resolve();
    const mo = new MutationObserver(() => { if (check()) { mo.disconnect(); resolve(); } });
    mo.observe(document.body, { childList: true, subtree: true });
  });
  (async () => {
    document.querySelector('[data-testid="tab-' + from + '"]').click();
    await until(() => document.querySelector('[data-testid="screen-' + from + '"]'));
    await new Promise((r) => setTimeout(r, 50));
    const t0 = performance.now();
    document.querySelector('[data-testid="tab-' + to + '"]').click();
    await until(() => document.querySelector('[data-testid="screen-' + to + '"]'));
    document.body.getBoundingClientRect();
    done(performance.now() - t0);
  })().catch(() => done(-1));`;

// Armed before the file is handed to the picker: starts the clock on the change event, confirms
// the import as soon as the dialog shows, and stops when the panel reports the count.
const ARM = `
  // The panel counts in the window's own digits and separators, as the page formats them.
  const digits = (() => {
    try {
      return new Intl.NumberFormat(navigator.language || undefined);
    } catch {
      return new Intl.NumberFormat();
    }
  })();
  const expected = digits.format(arguments[0]) + " entries went into your vault.";
  const dialogOnly = arguments[1];
  const b = (window.__bench = { t0: 0, t1: 0, confirmedAt: 0, maxGap: 0, last: 0, error: "", gaps: [], firstFound: 0, lastFound: 0, found: "" });
  const picker = document.querySelector('[data-testid="import-picker"]');
  picker.addEventListener("change", () => { b.t0 = performance.now(); b.last = b.t0; }, { capture: true, once: true });
  b.timer = setInterval(() => {
    const now = performance.now();
    if (b.t0 && !b.t1) {
      b.maxGap = Math.max(b.maxGap, now - b.last);
      if (now - b.last > 50) b.gaps.push([performance.timeOrigin + b.last, performance.timeOrigin + now]);
    }
    b.last = now;
  }, 10);
  const mo = new MutationObserver(() => {
    const found = document.querySelector('[data-testid="import-found"]')?.textContent?.trim() ?? "";
    if (found && found !== b.found) {
      b.found = found;
      b.lastFound = performance.now();
      if (!b.firstFound) b.firstFound = b.lastFound;
    }
    const go = document.querySelector('[data-testid="import-confirm-go"]');
    if (go && !b.confirmedAt) {
      b.confirmedAt = performance.now();
      b.heading = document.querySelector('[data-testid="import-confirm-heading"]')?.textContent ?? "";
      if (dialogOnly) {
        document.querySelector('[data-testid="import-confirm-cancel"]').click();
        b.t1 = b.confirmedAt;
        clearInterval(b.timer);
        mo.disconnect();
        return;
      }
      go.click();
    }
    const paused = document.querySelector('[data-testid="import-message"]');
    if (paused) b.error = paused.textContent;
    const text = document.querySelector('[data-testid="import-progress-text"]')?.textContent ?? "";
    if (text.startsWith(expected) || b.error) {
      b.t1 = performance.now();
      clearInterval(b.timer);
      mo.disconnect();
    }
  });
  mo.observe(document.body, { childList: true, subtree: true, characterData: true });`;

const RESULT = `
  const done = arguments[arguments.length - 1];
  const poll = () => {
    const b = window.__bench;
    if (b.t1) return done({ total: b.t1 - b.t0, parse: b.confirmedAt - b.t0, first: b.firstFound - b.t0, last: b.lastFound - b.t0, maxGap: b.maxGap, error: b.error, gaps: b.gaps, heading: b.heading });
    setTimeout(poll, 100);
  };
  poll();`;

// PSS in MiB of the web process and of the whole window (the app and what it started).
function windowMemory(driverPid) {
  let web = 0;
  let all = 0;
  for (const { pid, role } of appProcesses(driverPid)) {
    const kib = processMemory(pid).pss;
    all += kib;
    if (role === "web") web += kib;
  }
  return { web: web / 1024, all: all / 1024 };
}

// The largest of each figure while an import runs, sampled every 100 ms.
function samplePeak(driverPid) {
  const peak = { web: 0, all: 0 };
  const take = () => {
    try {
      const m = windowMemory(driverPid);
      peak.web = Math.max(peak.web, m.web);
      peak.all = Math.max(peak.all, m.all);
    } catch {}
  };
  take();
  const timer = setInterval(take, 100);
  return { peak, stop: () => (clearInterval(timer), take()) };
}

async function measureImport(driver, file, count, pagePid, driverPid, { dialogOnly = false } = {}) {
  await driver.executeScript(ARM, count, dialogOnly);
  const sampler = pagePid ? sampleThread(pagePid) : null;
  const memory = samplePeak(driverPid);
  await (await driver.findElement(By.css('[data-testid="import-picker"]'))).sendKeys(file);
  const r = await driver.executeAsyncScript(RESULT);
  sampler?.stop();
  memory.stop();
  r.peak = memory.peak;
  r.stalls = sampler ? splitStalls(r.gaps, sampler.samples) : [];
  if (r.error) throw new Error(`the import paused: ${r.error}`);
  if (!dialogOnly) await (await waitFor(driver, '[data-testid="import-progress-dismiss"]', 10_000)).click();
  return r;
}

const f0 = (x) => x.toFixed(0);

function describeStalls(label, r, base) {
  const top = r.stalls.slice(0, 5);
  console.log(
    `  ${label}: longest task of the page's own (time on a core within one stall): ${top.length ? f0(top[0].run) : 0} ms; target 100 ms. ` +
      `stalls over 50 ms: ${r.stalls.length}`,
  );
  if (base?.stalls[0]) console.log(`    (baseline: longest ${f0(base.stalls[0].wall)} ms stall, ${f0(base.stalls[0].run)} on a core, ${f0(base.stalls[0].wait)} waiting)`);
  for (const x of top) console.log(`    stall ${f0(x.wall)} ms: on a core ${f0(x.run)}, waiting for a core ${f0(x.wait)}, blocked ${f0(x.blocked)}`);
}

async function unlock(driver) {
  await (await waitFor(driver, '[data-testid="gate-passphrase"]', 30_000)).sendKeys(PASSPHRASE);
  await (await waitFor(driver, '[data-testid="gate-submit"]', 5_000)).click();
  await waitFor(driver, '[data-testid="screen-today"]', 60_000);
}

// The Vault tab waits for the whole list; its count line says when it is there.
async function wholeJournal(driver, count) {
  await (await waitFor(driver, '[data-testid="tab-vault"]', 10_000)).click();
  const want = `${count} entries`;
  const until = Date.now() + 120_000;
  while ((await (await waitFor(driver, '[data-testid="entry-count"]', 10_000)).getText()).trim().toLowerCase() !== want) {
    if (Date.now() > until) throw new Error(`the journal never showed ${want}`);
    await new Promise((r) => setTimeout(r, 250));
  }
  await (await waitFor(driver, '[data-testid="tab-settings"]', 10_000)).click();
  await waitFor(driver, '[data-testid="screen-settings"]', 10_000);
  // Let the listing's work and a collection settle before memory is read.
  await new Promise((r) => setTimeout(r, 8000));
}

function timed(command, args) {
  const t0 = performance.now();
  const r = spawnSync(command, args, { stdio: "ignore" });
  if (r.status !== 0) throw new Error(`${command} failed`);
  return performance.now() - t0;
}

async function run() {
  const home = mkdtempSync(join(tmpdir(), "veyra-bench-settings-"));
  const files = mkdtempSync(join(tmpdir(), "veyra-bench-mail-"));
  const small = writeFixture(files, "small.mbox", mailbox(100, 2000));
  const big = writeFixture(files, "big.mbox", mailbox(10_000, 2000));
  const pdf = join(files, "long journal.pdf");
  const pdfBytes = writePdf(pdf, 5000);
  await emptyVault(home);
  let imported;
  let app = await startApp({ home, devServices: false });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 300_000 });
    await unlock(driver);

    const todays = [];
    const settings = [];
    for (let i = 0; i < REPS; i++) {
      todays.push(await driver.executeAsyncScript(OPEN_TAB, "vault", "today"));
      settings.push(await driver.executeAsyncScript(OPEN_TAB, "today", "settings"));
    }
    if ([...todays, ...settings].some((t) => t < 0)) throw new Error("a tab measurement failed in the page");
    const tToday = median(todays);
    const tSettings = median(settings);
    console.log(`settings tab open: ${tSettings.toFixed(1)} ms, today tab ${tToday.toFixed(1)} ms (baseline); ratio ${(tSettings / tToday).toFixed(2)}; target 100 ms`);

    const veyra = appPid(app);
    const pagePid = veyra ? findDescendant(veyra, "WebKitWebProces") : null;
    const driverPid = app.driverProcess.pid;
    const base = await measureImport(driver, small, 100, pagePid, driverPid);
    const full = await measureImport(driver, big, 10_000, pagePid, driverPid);
    // Patterns sums the new entries once they are saved: its peak, apart from the import's.
    const after = samplePeak(driverPid);
    await new Promise((r) => setTimeout(r, 10_000));
    after.stop();
    full.after = after.peak;
    imported = full;
    const mb = statSync(big).size / 1e6;
    const saving = (r) => r.total - r.parse;
    console.log(`mailbox import, 100 messages: to the confirmation ${f0(base.parse)} ms, saved in ${f0(saving(base))} ms (baseline; longest stall ${f0(base.maxGap)} ms)`);
    console.log(
      `mailbox import, 10000 messages (${mb.toFixed(1)} MB .mbox): to the confirmation ${f0(full.parse)} ms (ratio ${(full.parse / base.parse).toFixed(1)}; target 1000 ms); ` +
        `saved ${f0(saving(full))} ms after it (ratio ${(saving(full) / saving(base)).toFixed(1)}; target 10000 ms); ` +
        `first entries found at ${f0(full.first)}, the last at ${f0(full.last)}; longest main-thread stall ${f0(full.maxGap)} ms`,
    );
    if (pagePid) describeStalls("10000 messages", full, base);
    else console.log("  (the web process was not found; stalls are not split)");
  } finally {
    await app.stop();
  }

  // The same journal opened afresh, no import under way: what the window holds for it.
  app = await startApp({ home, devServices: false });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 300_000 });
    await unlock(driver);
    await wholeJournal(driver, 10_100);
    const open = windowMemory(app.driverProcess.pid);
    console.log(
      `window memory: peak while importing 10000 messages ${f0(imported.peak.web)} MiB (page) / ${f0(imported.peak.all)} MiB (window); ` +
        `the same journal open without it ${f0(open.web)} / ${f0(open.all)} MiB (baseline); ` +
        `ratio ${(imported.peak.web / open.web).toFixed(2)} (page), ${(imported.peak.all / open.all).toFixed(2)} (window); target 1.5`,
    );
    console.log(
      `  in the 10 s after it (Patterns summing the new entries): peak ${f0(imported.after.web)} / ${f0(imported.after.all)} MiB; ` +
        `ratio ${(imported.after.web / open.web).toFixed(2)} (page), ${(imported.after.all / open.all).toFixed(2)} (window)`,
    );

    const veyra = appPid(app);
    const pagePid = veyra ? findDescendant(veyra, "WebKitWebProces") : null;
    const out = join(files, "out.txt");
    const plain = median([0, 1, 2].map(() => timed("pdftotext", [pdf, out])));
    const long = await measureImport(driver, pdf, 0, pagePid, app.driverProcess.pid, { dialogOnly: true });
    console.log(
      `5000-page PDF (${(pdfBytes / 1e6).toFixed(1)} MB): to the confirmation ${f0(long.parse)} ms ("${long.heading}"); ` +
        `pdftotext on the same file ${f0(plain)} ms (baseline); ratio ${(long.parse / plain).toFixed(2)}; target 1.2; ` +
        `longest main-thread stall ${f0(long.maxGap)} ms`,
    );
    if (pagePid) describeStalls("5000-page PDF", long);
  } finally {
    await app.stop();
    rmSync(home, { recursive: true, force: true });
    rmSync(files, { recursive: true, force: true });
  }
}

await run();
