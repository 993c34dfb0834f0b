// Device A writes an entry; Syncthing delivers it into B's folder; B's window shows it. Timed from
// the moment the file is in place in B's folder to the moment B's window counts it, five times.
// Baseline: one reload of the journal in the same window (what showing a change costs at least).
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startApp } from "../e2e/harness.mjs";
import { startSyncPair } from "../e2e/sync-pair.mjs";
import { startHost } from "../e2e/journeys/sync-support.mjs";

const LIMIT_MS = 2000;
const ROUNDS = 5;
const PASSPHRASE = "bench two rooms";
const root = fs.mkdtempSync(path.join(os.tmpdir(), "veyra-bench-sync-"));
const vaultA = path.join(root, "a", "Journal");
const vaultB = path.join(root, "b", "Journal");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const pair = await startSyncPair({ a: vaultA, b: vaultB }, { root });
let host, app;
let status = 0;
try {
  await pair.waitInSync(30000);
  host = startHost(path.join(root, "home-a"), vaultA);
  await host.call("vault_unlock", { passphrase: PASSPHRASE });
  for (let i = 0; i < 200; i++)
    await host.call("entry_save", { entry: { id: `seed-${i}`, date: "2026-01-01", text: `seed page ${i}`, mood: 3, tags: [], metrics: null } });
  await pair.a.scan();
  await pair.waitInSync(60000);

  app = await startApp({ home: path.join(root, "home-b"), devServices: false, env: { VEYRA_VAULT_DIR: vaultB } });
  const { driver } = app;
  const find = async (id) => {
    for (;;) {
      const [e] = await driver.findElements({ css: `[data-testid="${id}"]` });
      if (e) return e;
      await sleep(50);
    }
  };
  await (await find("gate-passphrase")).sendKeys(PASSPHRASE);
  await (await find("gate-submit")).click();
  await find("screen-today");
  const count = () => driver.executeScript("return document.querySelector('[data-testid=\"entry-count\"]')?.innerText ?? ''");
  const counted = async () => parseInt(await count(), 10);

  const reloads = [];
  for (let i = 0; i < ROUNDS; i++) {
    reloads.push(await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const t0 = performance.now();
      window.__veyra__.invoke("entry_load_all", {}).then(() => done(performance.now() - t0));`));
  }

  const latencies = [];
  for (let i = 0; i < ROUNDS; i++) {
    const before = await counted();
    const id = `bench-${i}`;
    const file = path.join(vaultB, "entries", `2026-12-14_${id}.vrj`);
    await host.call("entry_save", { entry: { id, date: "2026-12-14", text: `page ${i} from A`, mood: 3, tags: [], metrics: null } });
    await pair.a.scan();
    while (!fs.existsSync(file)) await sleep(2);
    const delivered = performance.now();
    while ((await counted()) !== before + 1) {
      if (performance.now() - delivered > 10000) throw new Error(`round ${i}: the window never showed the entry`);
    }
    latencies.push(performance.now() - delivered);
    await pair.waitInSync(30000);
  }
  const worst = Math.max(...latencies);
  const pass = worst <= LIMIT_MS;
  console.log(`delivered -> visible in B's window: median ${median(latencies).toFixed(0)} ms, worst ${worst.toFixed(0)} ms (limit ${LIMIT_MS} ms) ${pass ? "PASS" : "FAIL"}`);
  console.log(`  baseline, one journal reload in the window (201-205 entries): median ${median(reloads).toFixed(0)} ms; worst / baseline = ${(worst / median(reloads)).toFixed(1)}`);
  if (!pass) status = 1;
} finally {
  await app?.stop();
  await host?.stop();
  await pair.stop();
  fs.rmSync(root, { recursive: true, force: true });
}
process.exit(status);
