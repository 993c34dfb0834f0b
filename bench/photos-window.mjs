// Photos in the real window, each figure beside a baseline taken in the same run:
//   an entry with ten 4 MB photos opened from the Vault: the click to every thumbnail on screen
//   loaded and decoded, against opening an entry without photos (target: at most 150 ms);
//   the Vault list of 10,000 entries of which 2,000 hold a photo, against the same 10,000 entries
//   without photos: the tab drawn and a search keystroke (ratio at most 1.1 each);
//   what the page holds: photo images in the page while the Vault list is scrolled (its rows show
//   a mark, never a thumbnail), and in a small window the entry's thumbnails loaded against those
//   on screen, before and after scrolling to them; the web process's memory with the entry open
//   and after going back, against an entry without photos; a photo shown full size, and what the
//   web process keeps after six were shown and closed; and in veyra-host the unlock's photo sweep
//   against reading the listing it reads.
// The photos are JPEGs written by the platform's encoder (bench/photo-maker.py); the two vaults
// are seeded once through veyra-host and kept in $build/bench-cache (VEYRA_BENCH_CACHE).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { kill, startApp, startXvfb, waitFor } from "../e2e/harness.mjs";
import { appProcesses, processMemory } from "./app-memory.mjs";
import { startHost as startTimedHost } from "./journal-seed.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const build = process.env.VEYRA_BUILD_DIR;
const CACHE = process.env.VEYRA_BENCH_CACHE || path.join(build, "bench-cache");
const REPS = Number(process.env.REPS ?? 9);
const LIST_REPS = Number(process.env.LIST_REPS ?? 15);
const ROUNDS = Number(process.env.ROUNDS ?? 4);
const PASSPHRASE = "photo bench 1";
const SEED_VERSION = 1;
const ENTRIES = 10_000;
const WITH_PHOTO = 2_000; // every fifth entry, one photo of its own
const MARKER = "heron"; // in every tenth entry
const PHOTO_ENTRY = "e-photos";
const PLAIN_ENTRY = "e-plain";
const OPEN_TARGET_MS = 150;
const RATIO_TARGET = 1.1;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const WORDS = ("morning river lantern kitchen letter window garden quiet mother winter coffee train " +
  "silence promise door dream body work rest threshold craft grief memory question light").split(" ");

function benchEntry(i) {
  const words = Array.from({ length: 60 }, (_, k) => WORDS[(i * 7 + k * 13) % WORDS.length]);
  if (i % 10 === 0) words[5] = MARKER;
  const day = new Date(Date.UTC(2000, 0, 1 + Math.floor(i / 3)));
  return { id: `e-bench-${i}`, date: day.toISOString().slice(0, 10), text: words.join(" ") + ".", mood: 1 + (i % 5), tags: [WORDS[i % 12]], metrics: null };
}

// ---- seeding through veyra-host ----

// The seeding's own client, answering with the result alone.
function startHost(home) {
  const host = startTimedHost(home);
  return { call: async (cmd, args) => (await host.call(cmd, args)).ok, close: host.close };
}

function makePhotos(dir, count, width, height, seed) {
  const out = execFileSync("/usr/bin/python3", [path.join(here, "photo-maker.py"), dir, String(count), String(width), String(height), "36", String(seed)], { encoding: "utf8" });
  return { files: Array.from({ length: count }, (_, k) => path.join(dir, `photo-${seed + k}.jpg`)), bytes: Number(/(\d+) bytes/.exec(out)[1]) };
}

/** HOME holding the seeded vault, made once: with photos or without, the same entries. */
async function seededHome(withPhotos) {
  const done = path.join(CACHE, `photos-${withPhotos ? "with" : "without"}-v${SEED_VERSION}`);
  if (fs.existsSync(done)) return done;
  fs.mkdirSync(CACHE, { recursive: true });
  const work = fs.mkdtempSync(path.join(CACHE, ".seeding-"));
  const pictures = fs.mkdtempSync(path.join(os.tmpdir(), "veyra-bench-pictures-"));
  const t0 = performance.now();
  const host = startHost(work);
  try {
    await host.call("vault_unlock", { passphrase: PASSPHRASE });
    const add = async (file) => (await host.call("attachment_add_file", { path: file })).id;
    let listPhotos = [];
    let bigPhotos = [];
    if (withPhotos) {
      const big = makePhotos(pictures, 10, 4000, 3000, 1);
      const mib = big.bytes / 10 / 1048576;
      if (mib < 3.8 || mib > 4.4) throw new Error(`the large photos came out at ${mib.toFixed(2)} MiB each`);
      for (const f of big.files) bigPhotos.push(await add(f));
      const small = makePhotos(pictures, WITH_PHOTO, 320, 240, 100);
      for (const f of small.files) listPhotos.push(await add(f));
    }
    const BATCH = 1000;
    for (let from = 0; from < ENTRIES; from += BATCH) {
      const batch = [];
      for (let i = from; i < Math.min(ENTRIES, from + BATCH); i++) {
        const e = benchEntry(i);
        if (withPhotos && i % 5 === 0) e.attachments = [listPhotos[i / 5]];
        batch.push(e);
      }
      await host.call("entry_save_batch", { entries: batch });
    }
    // The two newest: the entry the timing opens, and the one without photos it is set against.
    const photoEntry = { ...benchEntry(1), id: PHOTO_ENTRY, date: "2012-06-02", text: "The lake at dawn, ten pictures of it." };
    if (withPhotos) photoEntry.attachments = bigPhotos;
    const plainEntry = { ...benchEntry(2), id: PLAIN_ENTRY, date: "2012-06-01", text: "The lake at dawn, no pictures of it." };
    await host.call("entry_save_batch", { entries: [photoEntry, plainEntry] });
    await host.call("vault_backup_daily");
  } finally {
    await host.close();
    fs.rmSync(pictures, { recursive: true, force: true });
  }
  fs.renameSync(work, done);
  console.log(`seeded ${ENTRIES} entries ${withPhotos ? `with ${WITH_PHOTO} photos and ten of 4 MB` : "without photos"} in ${((performance.now() - t0) / 1000).toFixed(1)} s`);
  return done;
}

/** A fresh HOME over the seeded vault (hard links: the app only ever replaces files). */
async function freshHome(withPhotos) {
  const seeded = await seededHome(withPhotos);
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "veyra-bench-photos-"));
  for (const dir of ["Veyra", "Veyra-backups"]) {
    if (fs.existsSync(path.join(seeded, dir))) execFileSync("cp", ["-al", path.join(seeded, dir), home]);
  }
  return home;
}

// ---- in the page ----

// requestAnimationFrame is throttled to about once a second in a window under Xvfb, so an end is
// taken when the DOM shows the awaited state, after forcing style and layout (a paint's work).
const UNTIL = `
  const until = (check) => new Promise((resolve) => {
    if (check()) return resolve();
    const mo = new MutationObserver(() => {
      if (check()) { mo.disconnect(); resolve(); }
    });
    mo.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
  });
  const laidOut = () => document.body.getBoundingClientRect().height;
  const settle = () => new Promise((r) => setTimeout(r, 50));
  const $ = (id) => document.querySelector('[data-testid="' + id + '"]');
  const onScreen = (el) => {
    const r = el.getBoundingClientRect();
    return r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth && r.width > 0;
  };
  const loaded = (img) => img.complete && img.naturalWidth > 0;
  const scrollerOf = (el) => {
    for (let p = el.parentElement; p; p = p.parentElement) {
      const y = getComputedStyle(p).overflowY;
      if ((y === "auto" || y === "scroll") && p.scrollHeight > p.clientHeight) return p;
    }
    return document.scrollingElement;
  };
  const photoImages = () => [...document.images].filter((i) => i.src.startsWith("app://veyra/photo/"));`;

const UNLOCK = `${UNTIL}
  const [passphrase, done] = arguments;
  (async () => {
    await until(() => $("gate-passphrase"));
    const input = $("gate-passphrase");
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, passphrase);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await settle();
    $("gate-submit").click();
    const has = () => performance.getEntriesByName("veyra:listed-all").length > 0;
    await new Promise((resolve) => {
      if (has()) return resolve();
      const po = new PerformanceObserver(() => { if (has()) { po.disconnect(); resolve(); } });
      po.observe({ entryTypes: ["mark"] });
    });
    done(true);
  })().catch((e) => done({ error: String(e) }));`;

const TO_VAULT = `${UNTIL}
  const done = arguments[arguments.length - 1];
  (async () => {
    if ($("entry-back")) $("entry-back").click();
    if (!$("screen-vault")) $("tab-vault").click();
    await until(() => $("vault-row"));
    const scroller = scrollerOf($("vault-list"));
    if (scroller.scrollTop !== 0) {
      scroller.scrollTop = 0;
      await until(() => $("vault-row") && [...document.querySelectorAll('[data-testid="vault-row"]')].some(onScreen));
    }
    await settle();
    done(true);
  })().catch((e) => done({ error: String(e) }));`;

// From the Vault list: a click on the entry's row to its view drawn and, when it has photos, every
// thumbnail on screen loaded and decoded. Answers the time and the thumbnails counted.
const OPEN_ENTRY = `${UNTIL}
  const [id, done] = arguments;
  (async () => {
    await until(() => document.querySelector('[data-testid="vault-row"][data-id="' + id + '"]'));
    await settle();
    const row = document.querySelector('[data-testid="vault-row"][data-id="' + id + '"]');
    const t0 = performance.now();
    row.click();
    await until(() => $("entry-text"));
    const strip = $("entry-photos");
    let shown = 0;
    if (strip) {
      laidOut();
      const imgs = [...strip.querySelectorAll("img")].filter(onScreen);
      shown = imgs.length;
      await Promise.all(imgs.map((img) => loaded(img) ? null : new Promise((resolve, reject) => {
        img.addEventListener("load", resolve, { once: true });
        img.addEventListener("error", () => reject(new Error("a thumbnail did not load")), { once: true });
      })));
      await Promise.all(imgs.map((img) => img.decode()));
    }
    laidOut();
    done({ ms: performance.now() - t0, shown, inStrip: strip ? strip.querySelectorAll("img").length : 0 });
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

// A jump down the list, waiting for the rows of that place drawn. Not timed: the list follows the
// scroll at the next animation frame, which the window under Xvfb holds back to about a second.
const JUMP = `${UNTIL}
  const [fraction, done] = arguments;
  (async () => {
    const scroller = scrollerOf($("vault-list"));
    scroller.scrollTop = Math.floor((scroller.scrollHeight - scroller.clientHeight) * fraction);
    await until(() => [...document.querySelectorAll('[data-testid="vault-row"]')].some((r) => {
      const b = r.getBoundingClientRect();
      return b.top >= 0 && b.top < innerHeight / 2;
    }));
    done(true);
  })().catch((e) => done({ error: String(e) }));`;

const KEYSTROKE = `${UNTIL}
  const [value, expected, done] = arguments;
  const input = $("vault-search");
  const setValue = (v) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, v);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const visible = () => Number($("vault-list")?.dataset.visible ?? 0);
  (async () => {
    setValue("");
    await until(() => visible() === expected.all);
    await settle();
    const t0 = performance.now();
    setValue(value);
    await until(() => visible() === expected.narrowed);
    laidOut();
    const ms = performance.now() - t0;
    setValue("");
    await until(() => visible() === expected.all);
    done(ms);
  })().catch((e) => done({ error: String(e) }));`;

// What the page holds now: rows in the page and on screen, photo marks on screen, photo images in
// the page, loaded, and on screen.
const HOLDINGS = `${UNTIL}
  const done = arguments[arguments.length - 1];
  (async () => {
    await settle();
    const rows = [...document.querySelectorAll('[data-testid="vault-row"]')];
    const imgs = photoImages();
    done({
      rows: rows.length,
      rowsOnScreen: rows.filter(onScreen).length,
      marksOnScreen: [...document.querySelectorAll('[data-testid="row-photo-mark"]')].filter(onScreen).length,
      images: imgs.length,
      loaded: imgs.filter(loaded).length,
      imagesOnScreen: imgs.filter(onScreen).length,
      loadedOffScreen: imgs.filter((i) => loaded(i) && !onScreen(i)).length,
    });
  })().catch((e) => done({ error: String(e) }));`;

// Scrolls the entry view's strip into sight and waits for what came on screen to load.
const SCROLL_TO_STRIP = `${UNTIL}
  const done = arguments[arguments.length - 1];
  (async () => {
    const strip = $("entry-photos");
    strip.querySelectorAll("img")[strip.querySelectorAll("img").length - 1].scrollIntoView({ block: "end" });
    const imgs = () => [...strip.querySelectorAll("img")].filter(onScreen);
    const t0 = performance.now();
    while (!imgs().every(loaded) && performance.now() - t0 < 10000) await settle();
    done(true);
  })().catch((e) => done({ error: String(e) }));`;

// In the entry view: a thumbnail's click to its photo shown full size and decoded; then "close".
const OPEN_FULL = `${UNTIL}
  const [k, done] = arguments;
  (async () => {
    const thumbs = document.querySelectorAll('[data-testid="photo-thumb"]');
    const t0 = performance.now();
    thumbs[k % thumbs.length].click();
    await until(() => $("photo-full"));
    const img = $("photo-full");
    if (!loaded(img)) await new Promise((resolve, reject) => {
      img.addEventListener("load", resolve, { once: true });
      img.addEventListener("error", () => reject(new Error("the photo did not load")), { once: true });
    });
    await img.decode();
    laidOut();
    done(performance.now() - t0);
  })().catch((e) => done({ error: String(e) }));`;

const CLOSE_FULL = `${UNTIL}
  const done = arguments[arguments.length - 1];
  (async () => {
    [...$("photo-viewer").querySelectorAll("button")].find((b) => b.textContent.trim() === "close").click();
    await until(() => !$("photo-viewer"));
    done(true);
  })().catch((e) => done({ error: String(e) }));`;

function check(v, what) {
  if (v && typeof v === "object" && "error" in v) throw new Error(`${what}: ${v.error}`);
  return v;
}

const webPss = (app) =>
  appProcesses(app.driverProcess.pid).filter((p) => p.role === "web").reduce((k, p) => k + processMemory(p.pid).pss, 0) / 1024;

async function openWindow(withPhotos, display) {
  const home = await freshHome(withPhotos);
  const app = await startApp({ home, display, devServices: false });
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 300_000 });
  await driver.manage().window().setRect({ width: 1280, height: 820 });
  await waitFor(driver, '[data-testid="gate-passphrase"]', 30_000);
  check(await driver.executeAsyncScript(UNLOCK, PASSPHRASE), "unlock");
  return {
    app,
    run: async (script, ...args) => check(await driver.executeAsyncScript(script, ...args), script === OPEN_ENTRY ? "open entry" : "page"),
    async close() {
      await app.stop();
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// One window: the list's timings (every rep kept, for the medians over all windows), the entries
// opened, and in the first window with photos what the page holds and the memory it takes.
async function measure(withPhotos, display, detail) {
  const w = await openWindow(withPhotos, display);
  try {
    const out = { tabs: [], keys: [] };
    for (let i = 0; i < LIST_REPS; i++) out.tabs.push(await w.run(OPEN_VAULT));
    const all = ENTRIES + 2;
    for (let i = 0; i < LIST_REPS; i++) out.keys.push(await w.run(KEYSTROKE, MARKER, { all, narrowed: ENTRIES / 10 }));
    // After scrolling through the list: what the page holds.
    for (const f of [0.2, 0.4, 0.6, 0.8, 1]) await w.run(JUMP, f);
    out.listHeld = await w.run(HOLDINGS);
    // An entry opened from the list, the first time and then again; the web process's memory
    // before, with the entry shown (a second to settle), and a while after going back.
    const opens = async (id) => {
      await w.run(TO_VAULT);
      await pause(1000);
      const before = webPss(w.app);
      const first = await w.run(OPEN_ENTRY, id);
      await pause(1000);
      const shown = webPss(w.app) - before;
      const again = [];
      for (let i = 0; i < REPS; i++) {
        await w.run(TO_VAULT);
        again.push((await w.run(OPEN_ENTRY, id)).ms);
      }
      await w.run(TO_VAULT);
      await pause(3000);
      return { first, again, shown, after: webPss(w.app) - before };
    };
    out.plain = await opens(PLAIN_ENTRY);
    if (withPhotos) out.photos = await opens(PHOTO_ENTRY);
    if (withPhotos && detail) {
      // Each photo full size in turn: how long it takes, and what the web process keeps of them.
      await w.run(TO_VAULT);
      await w.run(OPEN_ENTRY, PHOTO_ENTRY);
      await pause(1000);
      const before = webPss(w.app);
      const fulls = [];
      for (let k = 0; k < 6; k++) {
        fulls.push(await w.run(OPEN_FULL, k));
        await w.run(CLOSE_FULL);
      }
      await pause(3000);
      out.full = { ms: median(fulls), first: fulls[0], kept: webPss(w.app) - before };
      // A small window: thumbnails held against those on screen, then scrolled to.
      await w.app.driver.manage().window().setRect({ width: 640, height: 420 });
      await w.run(TO_VAULT);
      await w.run(OPEN_ENTRY, PHOTO_ENTRY);
      out.smallHeld = await w.run(HOLDINGS);
      await w.run(SCROLL_TO_STRIP);
      out.smallScrolled = await w.run(HOLDINGS);
      await w.run(TO_VAULT);
      out.afterBack = await w.run(HOLDINGS);
    }
    return out;
  } finally {
    await w.close();
  }
}

// The backend alone (veyra-host): the unlock's photo sweep, which reads the whole listing and
// looks up each of the 2,000 photos in it, against reading the listing.
async function sweepFigures() {
  const home = await freshHome(true);
  const host = startHost(home);
  try {
    await host.call("vault_unlock", { passphrase: PASSPHRASE });
    const timed = async (cmd) => {
      const runs = [];
      for (let i = 0; i < 5; i++) {
        const t0 = performance.now();
        const r = await host.call(cmd);
        runs.push(performance.now() - t0);
        if (cmd === "attachment_sweep" && r.removed !== 0) throw new Error(`the sweep removed ${r.removed} photos`);
      }
      return median(runs);
    };
    return { sweep: await timed("attachment_sweep"), list: await timed("entry_load_all") };
  } finally {
    await host.close();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

const ms = (v) => `${v.toFixed(1)} ms`;
const xvfb = process.env.DISPLAY ? null : await startXvfb();
const display = process.env.DISPLAY || xvfb.display;
try {
  // Windows with and without photos in turn, each first in every other round, so that the
  // machine's drift falls on both alike.
  const runs = { with: [], without: [] };
  for (let r = 0; r < ROUNDS; r++) {
    for (const photos of r % 2 ? [true, false] : [false, true])
      (photos ? runs.with : runs.without).push(await measure(photos, display, r === 0));
  }
  const pooled = (side, f) => median(runs[side].flatMap(f));
  const p = { first: median(runs.with.map((r) => r.photos.first.ms)), again: pooled("with", (r) => r.photos.again) };
  const plain = { first: median(runs.with.map((r) => r.plain.first.ms)), again: pooled("with", (r) => r.plain.again) };
  const shown = runs.with[0].photos.first;
  console.log(`entry with ten 4 MB photos opened, every thumbnail on screen decoded (${shown.shown} of ${shown.inStrip}): ` +
    `${ms(p.again)} (first open after unlock ${ms(p.first)}); entry without photos ${ms(plain.again)} ` +
    `(first ${ms(plain.first)}; baseline); ratio ${(p.again / plain.again).toFixed(2)}; target at most ${OPEN_TARGET_MS} ms: ` +
    `${Math.max(p.again, p.first) <= OPEN_TARGET_MS ? "met" : "NOT met"}`);
  const line = (what, v, b) =>
    console.log(`${what}: ${ms(v)} with ${WITH_PHOTO} photos, ${ms(b)} without (baseline); ratio ${(v / b).toFixed(2)}` +
      `${v / b <= RATIO_TARGET ? "" : ` (above ${RATIO_TARGET})`}`);
  line(`vault list of ${ENTRIES} entries, tab drawn`, pooled("with", (r) => r.tabs), pooled("without", (r) => r.tabs));
  line(`vault list of ${ENTRIES} entries, a search keystroke`, pooled("with", (r) => r.keys), pooled("without", (r) => r.keys));
  const d = runs.with[0];
  const h = d.listHeld;
  console.log(`vault list after scrolling to its end: ${h.rows} rows in the page, ${h.rowsOnScreen} on screen, ` +
    `${h.marksOnScreen} photo marks on screen; photo images in the page ${h.images} (without photos: ${runs.without[0].listHeld.images})`);
  for (const [what, s] of [["entry view in a 640x420 window", d.smallHeld], ["  scrolled to its photos", d.smallScrolled], ["back in the vault list", d.afterBack]])
    console.log(`${what}: ${s.images} thumbnails in the page, ${s.imagesOnScreen} on screen, ${s.loaded} loaded, ` +
      `${s.loadedOffScreen} of them off screen`);
  console.log(`a 4 MB photo shown full size from its thumbnail: ${ms(d.full.ms)} (the first ${ms(d.full.first)}); ` +
    `the web process 3 s after six shown and closed: ${(d.full.kept >= 0 ? "+" : "") + d.full.kept.toFixed(1)} MiB PSS`);
  const sw = await sweepFigures();
  console.log(`the photo sweep over ${ENTRIES} entries and ${WITH_PHOTO + 10} photos (veyra-host): ${ms(sw.sweep)}; ` +
    `the listing alone ${ms(sw.list)} (baseline); ratio ${(sw.sweep / sw.list).toFixed(2)}`);
  const mib = (v) => `${v >= 0 ? "+" : ""}${v.toFixed(1)} MiB`;
  console.log(`web process memory (PSS) opening the entry of ten photos: ${mib(d.photos.shown)} with it shown, ` +
    `${mib(d.photos.after)} 3 s after going back; the entry without photos (baseline) ${mib(d.plain.shown)}, ${mib(d.plain.after)}`);
} finally {
  if (xvfb) await kill(xvfb.child);
}
