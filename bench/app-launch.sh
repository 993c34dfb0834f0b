#!/usr/bin/env bash
# App launch to the gate painted, in the real window under WebDriver, against the same
# measurement for WebKit's own sample browser showing a one-line page (the cost of a bare
# WebKitGTK window and session on this machine), taken in the same run. Target: ≤ 1.2 s.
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

// Time from asking for a session (the driver starts the program) to `css` shown, one frame on.
async function measure(display, home, { binary, browserName, url, css }) {
  const env = h.appEnvironment(home, display);
  const port = await h.freePort();
  const driverProcess = h.launch("WebKitWebDriver", [`--port=${port}`], { env, stdio: "ignore" });
  let driver;
  try {
    await waitDriver(port);
    const t0 = performance.now();
    driver = await new h.Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName, "webkitgtk:browserOptions": { binary, args: ["--automation"] } })
      .build();
    if (url) await driver.get(url);
    for (;;) {
      const shown = await driver
        .executeScript("const e = document.querySelector(arguments[0]); return !!e && e.getClientRects().length > 0", css)
        .catch(() => false);
      if (shown) break;
      if (performance.now() - t0 > 30000) throw new Error(`${css} never showed in ${binary}`);
      await sleep(5);
    }
    await driver.executeAsyncScript(
      "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => setTimeout(done, 0));",
    );
    return performance.now() - t0;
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
  const app = { binary: h.appBinary(), browserName: "veyra", css: '[data-testid="gate-passphrase"]' };
  const base = { binary: MINIBROWSER, browserName: "MiniBrowser", url: "data:text/html,<p id=ready>ready</p>", css: "#ready" };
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
