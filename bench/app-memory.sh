#!/usr/bin/env bash
# Memory of the running app (PSS summed over the veyra process and its WebKit children) once a
# vault of 10,000 entries unlocked through the gate is at rest (the whole list in, Patterns'
# background work done, memory steady), against the same figure for an empty vault taken in the
# same run; per process, with the web process's mappings and JavaScript heap.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
for bin in veyra veyra-host; do
  if [ ! -x "$build/bin/$bin" ]; then
    echo "app-memory: $build/bin/$bin is not built; skipped"
    exit 0
  fi
done
if [ ! -d "$repo/e2e/node_modules/selenium-webdriver" ]; then
  echo "app-memory: e2e/node_modules is missing (npm ci in e2e/); skipped"
  exit 0
fi
export VEYRA_BUILD_DIR="$build" NO_AT_BRIDGE=1 HARNESS="$repo/e2e/harness.mjs" MEMORY="$repo/bench/app-memory.mjs"
exec node --input-type=module - <<'JS'
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { pathToFileURL } from "node:url";

const h = await import(pathToFileURL(process.env.HARNESS).href);
const { appMemory, atRest, describeMemory } = await import(pathToFileURL(process.env.MEMORY).href);
const COUNT = Number(process.env.ENTRIES ?? 10000);
const PASSPHRASE = "memory bench 1";
const WORDS = ("morning river lantern kitchen letter window garden quiet mother winter coffee train " +
  "silence promise door dream body work rest threshold craft grief memory question light").split(" ");

// Creates the vault and its entries through veyra-host, as the app would store them.
async function seed(home, count) {
  const host = spawn(h.hostBinary(), [], { env: { ...process.env, HOME: home }, stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: host.stdout });
  const pending = new Map();
  lines.on("line", (l) => {
    const msg = JSON.parse(l);
    const p = pending.get(msg.id);
    pending.delete(msg.id);
    if (p) ("err" in msg ? p.reject(new Error(msg.err)) : p.resolve(msg.ok));
  });
  let next = 1;
  const call = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject });
      host.stdin.write(JSON.stringify({ id, cmd, args }) + "\n");
    });
  await call("vault_unlock", { passphrase: PASSPHRASE });
  // A thousand entries per batch: one durable write each would take minutes.
  const BATCH = 1000;
  for (let from = 0; from < count; from += BATCH) {
    const entries = [];
    for (let i = from; i < Math.min(count, from + BATCH); i++) {
      const words = Array.from({ length: 80 }, (_, k) => WORDS[(i * 7 + k * 13) % WORDS.length]);
      const day = new Date(2000, 0, 1 + Math.floor(i / 3));
      const date = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, "0")}-${String(day.getDate()).padStart(2, "0")}`;
      entries.push({ id: `e-mem-${i}`, date, text: words.join(" ") + ".", mood: 1 + (i % 5), tags: [WORDS[i % 12]], metrics: null });
    }
    await call("entry_save_batch", { entries });
  }
  host.stdin.end();
  await new Promise((r) => host.on("close", r));
}

async function measure(home, display, count) {
  const app = await h.startApp({ home, display, devServices: false, env: { JSC_logGC: "1" } });
  try {
    const { driver } = app;
    await h.type(driver, "@gate-passphrase", PASSPHRASE, { timeoutMs: 30000 });
    await h.click(driver, "@gate-submit");
    await h.waitFor(driver, "@screen-today", 300000);
    const marked = (name) => driver.executeScript(`return performance.getEntriesByName("veyra:${name}").length > 0`);
    const rest = await atRest(app.driverProcess.pid, async () =>
      (await marked("listed-all")) && (count === 0 || (await marked("patterns-ready"))));
    return { ...appMemory(app.driverProcess.pid, app.driverProcess.stderrText), rest };
  } finally {
    await app.stop();
  }
}

const xvfb = process.env.DISPLAY ? null : await h.startXvfb();
const display = process.env.DISPLAY || xvfb.display;
const homes = [];
const mk = () => {
  const d = fs.mkdtempSync(path.join(os.tmpdir(), "veyra-bench-mem-"));
  homes.push(d);
  h.installLinkRecorder(d);
  return d;
};
try {
  const emptyHome = mk();
  const fullHome = mk();
  const t0 = performance.now();
  await seed(emptyHome, 0);
  await seed(fullHome, COUNT);
  console.log(`seeded ${COUNT} entries in ${((performance.now() - t0) / 1000).toFixed(1)} s`);
  const base = await measure(emptyHome, display, 0);
  const full = await measure(fullHome, display, COUNT);
  const mib = (k) => (k / 1024).toFixed(1);
  const rested = (r) => `at rest ${(r.rest.waited / 1000).toFixed(1)} s after the journal showed${r.rest.rested ? "" : " (NOT at rest: gave up waiting)"}`;
  console.log(`app memory with ${COUNT} entries open: ${mib(full.total)} MiB PSS, ${rested(full)}`);
  console.log(describeMemory(full));
  console.log(`baseline, empty vault open: ${mib(base.total)} MiB PSS, ${rested(base)}`);
  console.log(describeMemory(base));
  console.log(`ratio ${COUNT} entries / empty: ${(full.total / base.total).toFixed(2)}`);
} finally {
  for (const d of homes) fs.rmSync(d, { recursive: true, force: true });
  if (xvfb) await h.kill(xvfb.child);
}
JS
