// Steps shared by the Echoes and Legacy journeys: stand-in services whose stored echoes and
// capsules can be read back, window sizes for the screenshots, and the kill switch for a server.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { buildDir, checkAxeThemes, kill, launch } from "../harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * veyra-dev-services keeping what it receives in a file, so a journey can see exactly what the
 * app sent. Returns { env, dataFile, control(body), read(), stop() }.
 */
export async function recordingServices() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "veyra-services-"));
  const dataFile = path.join(dir, "services.json");
  const child = launch(path.join(buildDir, "bin", "veyra-dev-services"), ["--port", "0", "--data", dataFile], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  const env = {};
  const deadline = Date.now() + 10_000;
  while (Object.keys(env).length < 3) {
    if (child.exitCode !== null || child.startError) throw new Error("veyra-dev-services exited: " + child.stderrText);
    if (Date.now() > deadline) {
      await kill(child);
      throw new Error("veyra-dev-services did not announce its ports");
    }
    for (const m of child.stdoutText.matchAll(/(VEYRA_[A-Z_]+)=(\S+)/g)) env[m[1]] = m[2];
    await sleep(20);
  }
  const base = env.VEYRA_ECHO_SERVER;
  return {
    env,
    dataFile,
    async control(body) {
      const res = await fetch(base + "/__control", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify(body),
      });
      if (!res.ok) throw new Error(`dev-services control answered ${res.status}: ${await res.text()}`);
    },
    read() {
      try {
        return JSON.parse(fs.readFileSync(dataFile, "utf8"));
      } catch {
        return { echoes: [], capsules: [] };
      }
    },
    async stop() {
      await kill(child);
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** Resizes the window's page area to width x height and waits for the layout to follow. */
export async function resize(driver, width, height) {
  await driver.manage().window().setRect({ width, height });
  const deadline = Date.now() + 5000;
  for (;;) {
    const inner = await driver.executeScript("return [window.innerWidth, window.innerHeight]");
    if (Math.abs(inner[0] - width) <= 40 && Math.abs(inner[1] - height) <= 80) break;
    if (Date.now() > deadline) break;
    await sleep(100);
  }
  // Under Xvfb a resized window can keep a stale picture of a dialog's blurred veil until
  // something inside it moves: nudge every dialog's scroll to make it paint again.
  await driver.executeScript(`
    for (const d of document.querySelectorAll(".dialog")) { d.scrollTop += 1; d.scrollTop -= 1; }
    window.dispatchEvent(new Event("resize"));`);
  await sleep(1500);
}

/**
 * Screenshots of the current screen at the two sizes every screen is checked at, and axe's check
 * of it there in both themes.
 */
export async function screenshotsAtBothSizes(app, name) {
  const files = [];
  for (const [w, h] of [
    [1280, 820],
    [800, 600],
  ]) {
    await resize(app.driver, w, h);
    files.push(await app.screenshot(`${name}-${w}x${h}`));
    await checkAxeThemes(app.driver, `${name} at ${w}x${h}`);
  }
  await resize(app.driver, 1280, 820);
  return files;
}

/** The text the page shows for every element with the test id. */
export async function texts(driver, id) {
  return driver.executeScript(
    "return [...document.querySelectorAll(arguments[0])].map((e) => e.innerText.trim())",
    `[data-testid="${id}"]`,
  );
}
