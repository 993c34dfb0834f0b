// The long journals the window benches open: deterministic texts over a vocabulary with a long
// tail (60-300 words an entry), seeded once through veyra-host and kept in the bench cache
// ($build/bench-cache, or VEYRA_BENCH_CACHE); every window starts on a fresh copy of one.
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { hostBinary } from "../e2e/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const cacheDir = () => process.env.VEYRA_BENCH_CACHE || path.join(process.env.VEYRA_BUILD_DIR, "bench-cache");

export const PASSPHRASE = "lifetime bench 1";
export const MARKER = "kingfisher"; // in every tenth entry, nowhere else
export const TAGS = "work family dream travel health grief joy rest craft friends morning winter".split(" ");
export const START_DAY = Date.UTC(1985, 0, 1);

export function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const vocabulary = (() => {
  const sets = fs.readFileSync(path.join(here, "..", "ui", "data", "wordSets.ts"), "utf8");
  const words = new Set([...sets.matchAll(/"([a-z']+)"/g)].map((m) => m[1]));
  const syl = "ba be bi bo lu ma me mi no ra re ri so ta te ti va ve vo an en in on ar er or el al".split(" ");
  const r = rng(7);
  while (words.size < 4000) {
    let w = "";
    for (let k = 1 + Math.floor(r() * 3); k >= 0; k--) w += syl[Math.floor(r() * syl.length)];
    words.add(w);
  }
  return [...words].filter((w) => !w.includes(MARKER));
})();
// Zipf-like: word k is drawn with weight 1/(k+1).
const cumulative = (() => {
  let sum = 0;
  return vocabulary.map((_, k) => (sum += 1 / (k + 1)));
})();
function drawWord(r) {
  const x = r() * cumulative[cumulative.length - 1];
  let lo = 0;
  let hi = cumulative.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (cumulative[mid] < x) lo = mid + 1;
    else hi = mid;
  }
  return vocabulary[lo];
}

/** Entry i of a `count`-entry journal: from 1985-01-01 on, a day each, or 40 years for the lot. */
export function benchEntry(i, count) {
  const r = rng(i * 2654435761);
  const n = 60 + Math.floor(r() * 241);
  const words = [];
  let sentence = 0;
  for (let k = 0; k < n; k++) {
    let w = drawWord(r);
    if (sentence === 0) w = w[0].toUpperCase() + w.slice(1);
    sentence++;
    if (sentence > 6 && r() < 0.12) {
      w += r() < 0.1 ? "?" : ".";
      sentence = 0;
    }
    words.push(w);
  }
  if (i % 10 === 0) words[3] = MARKER;
  const day = new Date(START_DAY + Math.floor((i * Math.min(1, 14600 / count))) * 86400000);
  const tags = TAGS.filter((_, t) => (i * 7 + t * 3) % 11 === 0).slice(0, 2);
  return {
    id: `e-life-${i}`,
    date: day.toISOString().slice(0, 10),
    text: words.join(" ") + ".",
    mood: 1 + (i % 5),
    tags,
    metrics: null,
  };
}

/** The lifetime journal: benchEntry as it stands. */
export const LIFETIME = { name: "journal", version: 1, entry: benchEntry };

// ---- veyra-host ----

export function startHost(home) {
  const host = spawn(hostBinary(), [], { env: { ...process.env, HOME: home }, stdio: ["pipe", "pipe", "inherit"] });
  const pending = new Map();
  // The answer's first byte: the backend has built its whole text by then.
  let firstByte = null;
  host.stdout.on("data", () => (firstByte ??= performance.now()));
  createInterface({ input: host.stdout, crlfDelay: Infinity }).on("line", (l) => {
    const msg = JSON.parse(l);
    const p = pending.get(msg.id);
    pending.delete(msg.id);
    const at = firstByte;
    firstByte = null;
    if (p) ("err" in msg ? p.reject(new Error(msg.err)) : p.resolve({ ok: msg.ok, at }));
  });
  let next = 1;
  const call = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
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

/**
 * The seeded vault of `count` entries of a corpus ({ name, version, entry(i, count) }), made once:
 * HOME with Veyra/ (and its backups) inside.
 */
export async function seededHome(count, corpus = LIFETIME) {
  const cache = cacheDir();
  const done = path.join(cache, `${corpus.name}-${count}-v${corpus.version}`);
  if (fs.existsSync(done)) return done;
  fs.mkdirSync(cache, { recursive: true });
  const work = fs.mkdtempSync(path.join(cache, ".seeding-"));
  const t0 = performance.now();
  const host = startHost(work);
  await host.call("vault_unlock", { passphrase: PASSPHRASE });
  const BATCH = 1000;
  for (let from = 0; from < count; from += BATCH) {
    const batch = [];
    for (let i = from; i < Math.min(count, from + BATCH); i++) batch.push(corpus.entry(i, count));
    await host.call("entry_save_batch", { entries: batch });
  }
  await host.close();
  fs.renameSync(work, done);
  console.log(`seeded ${count} entries in ${((performance.now() - t0) / 1000).toFixed(1)} s`);
  return done;
}

/** A fresh HOME over the seeded vault; today's backup is written first so no window pays for it. */
export async function freshHome(count, corpus = LIFETIME) {
  const seeded = await seededHome(count, corpus);
  const host = startHost(seeded);
  await host.call("vault_unlock", { passphrase: PASSPHRASE });
  await host.call("vault_backup_daily");
  await host.close();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "veyra-bench-life-"));
  for (const dir of ["Veyra", "Veyra-backups"]) {
    if (fs.existsSync(path.join(seeded, dir))) execFileSync("cp", ["-al", path.join(seeded, dir), home]);
  }
  return home;
}

/**
 * The lifetime journal with "the move" in every fourth entry (after its fifth word), for searches
 * with a phrase.
 */
export const WRITING = {
  name: "writing",
  version: 1,
  entry(i, count) {
    const e = benchEntry(i, count);
    if (i % 4 === 1) e.text = e.text.replace(/^((?:\S+ ){5})/, "$1the move ");
    return e;
  },
};
