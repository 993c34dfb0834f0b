#!/usr/bin/env bash
# App launch to the gate painted: from the veyra process's start to the page's first paint with
# the gate present, in the real window (started by WebKitWebDriver, whose own set-up is left
# out). Baseline, in the same run: WebKit's own sample browser from its start to a one-line page
# painted (loaded through the driver, as it opens blank), the cost of a bare WebKitGTK window
# and session on this machine. Target: ≤ 1.2 s.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
for bin in veyra veyra-host; do
  if [ ! -x "$build/bin/$bin" ]; then
    echo "app-launch: $build/bin/$bin is not built; skipped"
    exit 0
  fi
done
if [ ! -d "$repo/e2e/node_modules/selenium-webdriver" ]; then
  echo "app-launch: e2e/node_modules is missing (npm ci in e2e/); skipped"
  exit 0
fi
export VEYRA_BUILD_DIR="$build" NO_AT_BRIDGE=1 HARNESS="$repo/e2e/harness.mjs"
exec node --input-type=module - <<'JS'
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

const h = await import(pathToFileURL(process.env.HARNESS).href);
const REPS = Number(process.env.REPS ?? 5);
const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitDriver(port) {
  for (let i = 0; i < 1000; i++) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/status`)).ok) return;
    } catch {}
    await sleep(10);
  }
  throw new Error("WebKitWebDriver did not start");
}

// The program's start as wall-clock milliseconds, from its start tick in /proc (10 ms steps).
function startedAtMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const startTicks = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]);
  const uptime = Number(fs.readFileSync("/proc/uptime", "utf8").split(" ")[0]);
  return Date.now() - (uptime - startTicks / 100) * 1000;
}

function findChild(rootPid, name) {
  const pid = h.findDescendant(rootPid, name);
  if (pid === null) throw new Error(`no ${name} process under the driver`);
  return pid;
}

// Time from the program's start to `css` painted: the page's first contentful paint once the
// element is there (the driver's own session set-up is left out), or, where the page reports no
// paint timing, the moment the element was seen.
async function measure(display, home, { binary, browserName, url, css, comm }) {
  const env = h.appEnvironment(home, display);
  const port = await h.freePort();
  const driverProcess = h.launch("WebKitWebDriver", [`--port=${port}`], { env, stdio: "ignore" });
  let driver;
  try {
    await waitDriver(port);
    driver = await new h.Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName, "webkitgtk:browserOptions": { binary, args: ["--automation"] } })
      .build();
    // The sample browser opens on a blank page; the one-line page comes through the driver.
    if (url) await driver.get(url);
    const started = startedAtMs(findChild(driverProcess.pid, comm));
    const t0 = performance.now();
    let seenAt = 0;
    for (;;) {
      const shown = await driver
        .executeScript("const e = document.querySelector(arguments[0]); return !!e && e.getClientRects().length > 0", css)
        .catch(() => false);
      if (shown) {
        seenAt = Date.now();
        break;
      }
      if (performance.now() - t0 > 30000) throw new Error(`${css} never showed in ${binary}`);
      await sleep(5);
    }
    const [origin, fcp] = await driver.executeScript(
      "const p = performance.getEntriesByName('first-contentful-paint')[0]; return [performance.timeOrigin, p ? p.startTime : null]",
    );
    return (fcp === null ? seenAt : origin + fcp) - started;
  } finally {
    if (driver) await Promise.race([driver.quit().catch(() => {}), sleep(5000)]);
    await h.kill(driverProcess);
  }
}

// A vault must exist for the gate (not the first-launch ceremony) to show.
async function makeVault(home) {
  const { spawnSync } = await import("node:child_process");
  const r = spawnSync(h.hostBinary(), [], {
    env: { ...process.env, HOME: home },
    input: JSON.stringify({ id: 1, cmd: "vault_unlock", args: { passphrase: "launch bench 1" } }) + "\n",
    encoding: "utf8",
  });
  if (!r.stdout.includes('"ok"')) throw new Error("could not create the vault: " + r.stdout + r.stderr);
}

const xvfb = process.env.DISPLAY ? null : await h.startXvfb();
const display = process.env.DISPLAY || xvfb.display;
const home = fs.mkdtempSync(path.join(os.tmpdir(), "veyra-bench-launch-"));
try {
  await makeVault(home);
  const app = { binary: h.appBinary(), browserName: "veyra", comm: "veyra", css: '[data-testid="gate-passphrase"]' };
  const base = {
    binary: MINIBROWSER,
    browserName: "MiniBrowser",
    comm: "MiniBrowser",
    url: "data:text/html,<p id=ready>ready</p>",
    css: "#ready",
  };
  const haveBase = fs.existsSync(MINIBROWSER);
  // One unmeasured run of each warms the page cache.
  await measure(display, home, app);
  if (haveBase) await measure(display, home, base);
  const appTimes = [];
  const baseTimes = [];
  for (let i = 0; i < REPS; i++) {
    appTimes.push(await measure(display, home, app));
    if (haveBase) baseTimes.push(await measure(display, home, base));
  }
  const a = median(appTimes);
  console.log(`app launch to gate painted: median ${a.toFixed(0)} ms over ${REPS} (target <= 1200 ms) ${a <= 1200 ? "ok" : "OVER TARGET"}`);
  if (haveBase) {
    const b = median(baseTimes);
    console.log(`baseline, sample browser with a one-line page: median ${b.toFixed(0)} ms`);
    console.log(`ratio app / baseline: ${(a / b).toFixed(2)}`);
  } else {
    console.log("baseline browser not found; no ratio");
  }
} finally {
  fs.rmSync(home, { recursive: true, force: true });
  if (xvfb) await h.kill(xvfb.child);
}
JS
