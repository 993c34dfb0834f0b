// One window per vault: starting the app again while it runs brings the open window to the front
// instead of opening a second one on the same vault.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { appBinary, appEnvironment, kill, launch, startXvfb } from "../harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Top-level windows titled "Veyra" on the display.
function veyraWindows(display) {
  const tree = execFileSync("xwininfo", ["-root", "-tree", "-display", display], { encoding: "utf8" });
  return tree.split("\n").filter((l) => l.includes('"Veyra"')).length;
}

async function until(what, check, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await check()) return;
    await sleep(100);
  }
  throw new Error("timed out waiting for " + what);
}

test("a second start brings the first window forward and exits", { timeout: 120_000 }, async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "veyra-single-"));
  const cleanup = [() => fs.rmSync(home, { recursive: true, force: true })];
  try {
    const xvfb = await startXvfb();
    cleanup.push(() => kill(xvfb.child));
    // A session bus of the test's own: the application registers its name there.
    const bus = launch("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
      stdio: ["ignore", "pipe", "pipe"],
    });
    cleanup.push(() => kill(bus));
    await until("the session bus", () => bus.stdoutText.includes("\n"), 10_000);
    const env = appEnvironment(home, xvfb.display, { DBUS_SESSION_BUS_ADDRESS: bus.stdoutText.trim() });

    const first = launch(appBinary(), [], { env, stdio: ["ignore", "pipe", "pipe"] });
    cleanup.push(() => kill(first));
    await until("the first window", () => veyraWindows(xvfb.display) > 0, 60_000);
    await sleep(1000);  // GTK maps its helper windows with the same title around the main one
    const windows = veyraWindows(xvfb.display);

    const second = launch(appBinary(), [], { env, stdio: ["ignore", "pipe", "pipe"] });
    cleanup.push(() => kill(second));
    const outcome = await Promise.race([second.exited.then(() => "exited"), sleep(30_000).then(() => "running")]);
    assert.equal(outcome, "exited", "the second start kept running: " + second.stderrText);
    assert.equal(second.exitCode, 0, second.stderrText);
    assert.equal(first.exitCode, null, "the first window went away: " + first.stderrText);
    assert.equal(veyraWindows(xvfb.display), windows, "a second window opened");
  } finally {
    for (const fn of cleanup.reverse()) await fn();
  }
});
