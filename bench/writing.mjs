// Writing in a long journal, in the real window, at 10,000 and 100,000 entries against the same
// with 100 entries in the same run:
//   editing one entry: the entry view's "edit" to "saved" shown (the Playground opened with the
//   entry, its text changed, "save changes" clicked);
//   a Vault search with three operators (tag:, a phrase and from:), the keystroke to the
//   narrowed list laid out;
//   the month view opened, the first time after a save (the day totals of a new list; it was
//   opened once before) and again;
//   typing in the Playground while its autosave runs, in an edit (the entry saved again at each
//   pause) and in a new page (the draft sealed at each pause): the page's longest task meanwhile.
// Each timed figure is the mean of the middle half of REPS takes, the baseline's taken in a window
// before the others and one after; the longest task is the longest of the whole typing.
import fs from "node:fs";
import { appPid, findDescendant, kill, startApp, startXvfb, waitFor } from "../e2e/harness.mjs";
import { freshHome, PASSPHRASE, WRITING } from "./journal-seed.mjs";
import { sampleThread, splitStalls } from "./thread-sampler.mjs";

const SIZES = (process.env.SIZES ?? "100 10000 100000").split(/\s+/).filter(Boolean).map(Number);
const REPS = Number(process.env.REPS ?? 11);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The page's clock ticks in whole milliseconds: the mean of the middle half of the takes reads
// below that and still drops the outliers a shared machine makes.
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = Math.floor(s.length / 4);
  const mid = s.slice(q, s.length - q);
  return mid.reduce((a, b) => a + b, 0) / mid.length;
};

// The three-operator search over the corpus: the tag, the phrase every fourth entry holds, and
// the day a quarter of the way in, so about a 60th of any journal is found.
function searchOf(count) {
  const from = WRITING.entry(Math.floor(count / 4), count).date;
  const query = `tag:work "the move" from:${from}`;
  let found = 0;
  for (let i = 0; i < count; i++) {
    const e = WRITING.entry(i, count);
    if (e.tags.includes("work") && e.text.toLowerCase().includes("the move") && e.date >= from) found++;
  }
  return { query, found };
}

// In-page waiting. requestAnimationFrame is throttled to about once a second in a window under
// Xvfb, so an end is taken when a DOM mutation shows the awaited state, after forcing style and
// layout (the work a paint needs).
const UNTIL = `
  const until = (check) => new Promise((resolve) => {
    if (check()) return resolve();
    const mo = new MutationObserver(() => {
      if (check()) { mo.disconnect(); resolve(); }
    });
    mo.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
  });
  const laidOut = () => document.body.getBoundingClientRect().height;
  const settle = (ms = 50) => new Promise((r) => setTimeout(r, ms));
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
    $("gate-submit").click();
    const has = (name) => performance.getEntriesByName(name).length > 0;
    await until(() => $("entry-count")?.textContent === count + " entries");
    // The whole list in and Patterns' background sums done: nothing else runs while measured.
    while (!has("veyra:listed-all") || !has("veyra:patterns-ready")) await settle(100);
    done(true);
  })().catch((e) => done({ error: String(e) }));`;

// The Vault's newest entry opened in the entry view.
const OPEN_ENTRY = `${UNTIL}
  const done = arguments[arguments.length - 1];
  (async () => {
    if (!$("screen-vault")) {
      $("tab-vault").click();
      await until(() => $("vault-row"));
    }
    $("vault-row").click();
    await until(() => $("entry-edit"));
    done(true);
  })().catch((e) => done({ error: String(e) }));`;

// From the entry view: "edit", the text changed, "save changes", until "saved" shows; then
// "cancel" back to the entry view for the next take.
const EDIT_SAVE = `${UNTIL}
  const [take, done] = arguments;
  (async () => {
    await settle(300);
    const t0 = performance.now();
    $("entry-edit").click();
    await until(() => $("playground-text") && $("playground-save"));
    const area = $("playground-text");
    setValue(area, area.value + " Then one more line, take " + take + ".");
    const label = $("playground-save").textContent;
    if (!label.includes("save changes")) throw new Error("the save button reads " + label);
    const t1 = performance.now();
    $("playground-save").click();
    await until(() => $("playground-save").textContent.includes("saved"));
    laidOut();
    const t2 = performance.now();
    $("playground-cancel").click();
    await until(() => $("entry-edit"));
    done({ total: t2 - t0, save: t2 - t1 });
  })().catch((e) => done({ error: String(e) }));`;

const KEYSTROKE = `${UNTIL}
  const [value, expected, done] = arguments;
  const visible = () => $("vault-empty") ? 0 : Number($("vault-list")?.dataset.visible ?? -1);
  (async () => {
    if (!$("screen-vault")) {
      $("tab-vault").click();
      await until(() => $("vault-search"));
    }
    setValue($("vault-search"), "");
    await until(() => visible() === expected.all);
    await settle();
    const t0 = performance.now();
    setValue($("vault-search"), value);
    await until(() => visible() === expected.narrowed);
    laidOut();
    const t = performance.now() - t0;
    setValue($("vault-search"), "");
    await until(() => visible() === expected.all);
    done(t);
  })().catch((e) => done({ error: String(e) }));`;

const OPEN_MONTH = `${UNTIL}
  const done = arguments[arguments.length - 1];
  (async () => {
    if (!$("screen-vault")) {
      $("tab-vault").click();
      await until(() => $("vault-calendar"));
    }
    const button = $("vault-calendar");
    if ($("calendar")) {
      button.click();
      await until(() => !$("calendar"));
    }
    await settle();
    const t0 = performance.now();
    button.click();
    await until(() => $("calendar-day"));
    laidOut();
    const t = performance.now() - t0;
    button.click();
    await until(() => !$("calendar"));
    done(t);
  })().catch((e) => done({ error: String(e) }));`;

// Every gap over 6 ms between the turns of a timer loop, as [from, to] in wall-clock ms: the
// page's longest task is the longest gap (the loop's own 4 ms clamp included).
const RECORD_GAPS = `
  const g = (window.__gaps = { list: [], last: performance.now(), on: true });
  const tick = () => {
    const now = performance.now();
    if (now - g.last > 6) g.list.push([performance.timeOrigin + g.last, performance.timeOrigin + now]);
    g.last = now;
    if (g.on) setTimeout(tick, 0);
  };
  setTimeout(tick, 0);`;
const TAKE_GAPS = `window.__gaps.on = false; return window.__gaps.list;`;

/**
 * Typing into the Playground's text with real key events: bursts of a few words, each followed by
 * a pause longer than the autosave's wait, so every burst ends in the draft kept (or the edited
 * entry saved) while the next burst is typed.
 */
async function typing(driver, web) {
  const area = await waitFor(driver, '[data-testid="playground-text"]', 10_000);
  await area.click();
  await sleep(500);
  await driver.executeScript(RECORD_GAPS);
  const sampler = sampleThread(web);
  const bursts = ["and the rain ", "kept on all ", "evening long, ", "so we stayed ", "in and read. "];
  for (const b of bursts) {
    await area.sendKeys(b);
    await sleep(900);
  }
  await sleep(600);
  sampler.stop();
  const gaps = await driver.executeScript(TAKE_GAPS);
  const stalls = splitStalls(gaps, sampler.samples);
  const wall = gaps.reduce((m, [a, b]) => Math.max(m, b - a), 0);
  return { wall, run: stalls[0]?.run ?? 0, stalls: stalls.length };
}

function check(v, what) {
  if (v && typeof v === "object" && "error" in v) throw new Error(`${what}: ${v.error}`);
  return v;
}

async function measure(count, display) {
  const home = await freshHome(count, WRITING);
  const app = await startApp({ home, display, devServices: false });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 600_000 });
    await waitFor(driver, '[data-testid="gate-passphrase"]', 30_000);
    check(await driver.executeAsyncScript(UNLOCK, PASSPHRASE, count), "unlock");
    await sleep(2000);
    const web = findDescendant(appPid(app), "WebKitWebProces");

    // The month view once before: its first open after a save then pays for the new list, not
    // for code the page runs the first time.
    check(await driver.executeAsyncScript(OPEN_MONTH), "month view");
    check(await driver.executeAsyncScript(OPEN_ENTRY), "open an entry");
    const edits = [];
    for (let i = 0; i < REPS; i++) edits.push(check(await driver.executeAsyncScript(EDIT_SAVE, i), "edit and save"));
    // The list a save made is new to the month view.
    const monthAfterSave = check(await driver.executeAsyncScript(OPEN_MONTH), "month view after a save");
    const months = [];
    for (let i = 0; i < REPS; i++) months.push(check(await driver.executeAsyncScript(OPEN_MONTH), "month view"));
    const { query, found } = searchOf(count);
    const searches = [];
    for (let i = 0; i < REPS; i++)
      searches.push(check(await driver.executeAsyncScript(KEYSTROKE, query, { all: count, narrowed: found }), "search"));

    // Typing in an edit: each pause saves the entry again, and the list with it.
    check(await driver.executeAsyncScript(OPEN_ENTRY), "open an entry");
    await (await waitFor(driver, '[data-testid="entry-edit"]', 10_000)).click();
    const inEdit = await typing(driver, web);
    await (await waitFor(driver, '[data-testid="playground-cancel"]', 10_000)).click();
    await waitFor(driver, '[data-testid="entry-edit"]', 10_000);
    // Typing a new page: each pause seals the draft.
    await (await waitFor(driver, '[data-testid="tab-playground"]', 10_000)).click();
    const inNew = await typing(driver, web);
    return {
      count,
      found,
      edit: median(edits.map((e) => e.total)),
      editSave: median(edits.map((e) => e.save)),
      monthAfterSave,
      month: median(months),
      search: median(searches),
      inEdit,
      inNew,
    };
  } finally {
    await app.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

const xvfb = process.env.DISPLAY ? null : await startXvfb();
const display = process.env.DISPLAY || xvfb.display;
try {
  const results = [];
  for (const n of SIZES) results.push(await measure(n, display));
  // The baseline window again at the end: each baseline figure is the mean of both, so a machine
  // that grew busier or quieter during the run moves the ratios less.
  const again = await measure(SIZES[0], display);
  const base = { ...results[0] };
  for (const key of ["edit", "editSave", "monthAfterSave", "month", "search"]) base[key] = (results[0][key] + again[key]) / 2;
  results.push({ ...again, count: `${SIZES[0]} (again)` });
  const ms = (v) => `${v.toFixed(1)} ms`;
  const verdict = (v, b, cap) => `${v / b <= 1.5 && v <= cap ? "within" : "OVER"} the 1.5x / ${cap} ms target`;
  for (const m of results.slice(1, -1)) {
    const line = (what, key, cap = 100) =>
      console.log(`${what}: ${ms(m[key])} with ${m.count} entries, ${ms(base[key])} with ${base.count} (baseline);` +
        ` ratio ${(m[key] / base[key]).toFixed(2)}; ${verdict(m[key], base[key], cap)}`);
    line("edit and save one entry (\"edit\" to \"saved\")", "edit");
    console.log(`  of which the click on "save changes" to "saved": ${ms(m.editSave)} with ${m.count} entries, ${ms(base.editSave)} with ${base.count}`);
    line(`vault search with three operators (${m.found} of ${m.count} found)`, "search");
    line("month view opened", "month");
    line("month view, the first open after a save", "monthAfterSave");
  }
  for (const m of results) {
    for (const [what, t] of [["an edit (the entry saved at each pause)", m.inEdit], ["a new page (the draft sealed at each pause)", m.inNew]]) {
      console.log(`longest task while typing in ${what} with ${m.count} entries: ${ms(t.wall)} between turns,` +
        ` ${ms(t.run)} of it on a core (target 16 ms: ${t.run <= 16 ? "within" : "OVER"}); ${t.stalls} gaps over 6 ms`);
    }
  }
} finally {
  if (xvfb) await kill(xvfb.child);
}
