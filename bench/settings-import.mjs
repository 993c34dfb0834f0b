// Measures, in the real window: the Settings tab from its click to the screen laid out (against
// the Today tab), and a mailbox import from the picker's change event to the last entry saved
// (10,000 messages, about 20 MB, against 100 messages). While the import runs, a 10 ms timer
// records the longest stall of the page's main thread. A stall is not always the page's own work:
// on a busy machine the web process may simply not get a core. So the web process's main thread
// is sampled from /proc meanwhile (its schedstat: time on a core, time waiting for one), and each
// long stall is split into on-core, waiting-for-a-core and blocked time.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { appPid, By, findDescendant, startApp, waitFor } from "../e2e/harness.mjs";
import { mailbox, writeFixture } from "../e2e/journeys/settings-support.mjs";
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
  const expected = arguments[0];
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
    if (go && !b.confirmedAt) { b.confirmedAt = performance.now(); go.click(); }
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
    if (b.t1) return done({ total: b.t1 - b.t0, parse: b.confirmedAt - b.t0, first: b.firstFound - b.t0, last: b.lastFound - b.t0, maxGap: b.maxGap, error: b.error, gaps: b.gaps });
    setTimeout(poll, 100);
  };
  poll();`;

async function measureImport(driver, file, count, pagePid) {
  await driver.executeScript(ARM, `${count.toLocaleString("en-US")} entries went into your vault.`);
  const sampler = pagePid ? sampleThread(pagePid) : null;
  await (await driver.findElement(By.css('[data-testid="import-picker"]'))).sendKeys(file);
  const r = await driver.executeAsyncScript(RESULT);
  sampler?.stop();
  r.stalls = sampler ? splitStalls(r.gaps, sampler.samples) : [];
  if (r.error) throw new Error(`the import paused: ${r.error}`);
  await (await waitFor(driver, '[data-testid="import-progress-dismiss"]', 10_000)).click();
  return r;
}

async function run() {
  const home = mkdtempSync(join(tmpdir(), "veyra-bench-settings-"));
  const files = mkdtempSync(join(tmpdir(), "veyra-bench-mail-"));
  const small = writeFixture(files, "small.mbox.txt", mailbox(100, 2000));
  const big = writeFixture(files, "big.mbox.txt", mailbox(10_000, 2000));
  await emptyVault(home);
  const app = await startApp({ home, devServices: false });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 300_000 });
    await (await waitFor(driver, '[data-testid="gate-passphrase"]', 30_000)).sendKeys(PASSPHRASE);
    await (await waitFor(driver, '[data-testid="gate-submit"]', 5_000)).click();
    await waitFor(driver, '[data-testid="screen-today"]', 60_000);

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
    const base = await measureImport(driver, small, 100, pagePid);
    const full = await measureImport(driver, big, 10_000, pagePid);
    const mb = statSync(big).size / 1e6;
    console.log(`mailbox import, 100 messages: ${base.total.toFixed(0)} ms (baseline; reading ${base.parse.toFixed(0)} ms, longest stall ${base.maxGap.toFixed(0)} ms)`);
    console.log(
      `mailbox import, 10000 messages (${mb.toFixed(1)} MB): ${full.total.toFixed(0)} ms; ratio ${(full.total / base.total).toFixed(1)}; ` +
        `reading ${full.parse.toFixed(0)} ms (first entries found at ${full.first.toFixed(0)}, the last at ${full.last.toFixed(0)}); longest main-thread stall ${full.maxGap.toFixed(0)} ms; target 15000 ms end to end`,
    );
    if (pagePid) {
      const f = (x) => x.toFixed(0);
      const top = full.stalls.slice(0, 5);
      console.log(
        `  longest task of the page's own (time on a core within one stall): ${top.length ? f(top[0].run) : 0} ms; target 100 ms. ` +
          `stalls over 50 ms: ${full.stalls.length}`,
      );
      if (base.stalls[0]) console.log(`    (100 messages: longest ${f(base.stalls[0].wall)} ms stall, ${f(base.stalls[0].run)} on a core, ${f(base.stalls[0].wait)} waiting)`);
      for (const x of top) console.log(`    stall ${f(x.wall)} ms: on a core ${f(x.run)}, waiting for a core ${f(x.wait)}, blocked ${f(x.blocked)}`);
    } else {
      console.log("  (the web process was not found; stalls are not split)");
    }
  } finally {
    await app.stop();
    rmSync(home, { recursive: true, force: true });
    rmSync(files, { recursive: true, force: true });
  }
}

await run();
