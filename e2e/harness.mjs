// Starts the real app under WebKitWebDriver for a journey: Xvfb when there is no display,
// veyra-dev-services when it is built, a fresh HOME, and a selenium session on the app window.
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { Builder, By, until } from "selenium-webdriver";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoDir = path.resolve(here, "..");
export const buildDir = path.resolve(process.env.VEYRA_BUILD_DIR || path.join(repoDir, "build"));
export const artifactsDir = path.join(here, "artifacts");
export const APP_URL = "app://veyra/index.html";
export const APP_ORIGIN = "app://veyra";

const DRIVER_BINARY = process.env.VEYRA_WEBDRIVER || "WebKitWebDriver";

export function appBinary() {
  return path.join(buildDir, "bin", "veyra");
}

export function hostBinary() {
  return path.join(buildDir, "bin", "veyra-host");
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export async function freePort() {
  const server = net.createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// Children are killed with their whole process group, so nothing outlives a journey.
export function launch(command, args, options = {}) {
  const child = spawn(command, args, { detached: true, ...options });
  child.stderrText = "";
  child.stdoutText = "";
  child.stderr?.on("data", (d) => (child.stderrText += d));
  child.stdout?.on("data", (d) => (child.stdoutText += d));
  child.exited = once(child, "exit").catch(() => {});
  child.on("error", (e) => (child.startError = e));
  return child;
}

export async function kill(child, timeoutMs = 3000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  try {
    process.kill(-child.pid, "SIGTERM");
  } catch {
    return;
  }
  const timer = sleep(timeoutMs).then(() => "timeout");
  if ((await Promise.race([child.exited, timer])) === "timeout") {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {}
    await child.exited;
  }
}

export async function startXvfb() {
  // -displayfd lets the server pick a free display and tell us which.
  const child = launch("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let text = "";
  const display = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("Xvfb did not start: " + child.stderrText)), 15000);
    child.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve(":" + text.trim());
      }
    });
    child.on("exit", () => reject(new Error("Xvfb exited: " + child.stderrText)));
  });
  return { child, display };
}

async function startDevServices() {
  const binary = path.join(buildDir, "bin", "veyra-dev-services");
  if (!fs.existsSync(binary)) return null;
  const child = launch(binary, ["--port", "0"], { stdio: ["ignore", "pipe", "pipe"] });
  const vars = {};
  const deadline = Date.now() + 10000;
  while (Object.keys(vars).length < 3) {
    if (child.exitCode !== null || child.startError) throw new Error("veyra-dev-services exited: " + child.stderrText);
    if (Date.now() > deadline) {
      await kill(child);
      throw new Error("veyra-dev-services did not announce its ports");
    }
    for (const m of child.stdoutText.matchAll(/(VEYRA_[A-Z_]+)=(\S+)/g)) vars[m[1]] = m[2];
    await sleep(20);
  }
  const base = vars.VEYRA_ECHO_SERVER;
  return {
    child,
    vars,
    url: base,
    // Arms failures, delays and limits; see veyra-dev-services --help.
    async control(body) {
      const res = await fetch(base + "/__control", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await res.text();
      try {
        return JSON.parse(text);
      } catch {
        return text;
      }
    },
    async state() {
      return (await fetch(base + "/__control")).json();
    },
  };
}

async function waitForDriver(port, child) {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null || child.startError)
      throw new Error("WebKitWebDriver exited: " + (child.startError?.message ?? child.stderrText));
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {}
    await sleep(25);
  }
  throw new Error("WebKitWebDriver did not answer on port " + port);
}

// The environment the app runs in: a private HOME with its XDG folders inside it, so a run never
// reads or writes the developer's own settings.
export function appEnvironment(home, display, extra = {}) {
  const env = { ...process.env };
  for (const k of Object.keys(env)) {
    if (k.startsWith("XDG_") || k.startsWith("VEYRA_") || k.startsWith("WEBKIT_INSPECTOR")) delete env[k];
  }
  delete env.DBUS_SESSION_BUS_ADDRESS;
  Object.assign(env, {
    HOME: home,
    DISPLAY: display,
    NO_AT_BRIDGE: "1",
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_DATA_HOME: path.join(home, ".local", "share"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_RUNTIME_DIR: path.join(home, ".runtime"),
    GTK_USE_PORTAL: "0",
    ...extra,
  });
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  return env;
}

// The desktop's default handler for the link schemes, inside the private HOME: it records each
// URL it is handed, so journeys can see what the link opener sent out and no browser starts.
export function installLinkRecorder(home) {
  const opener = path.join(home, ".local", "bin", "veyra-link-recorder");
  fs.mkdirSync(path.dirname(opener), { recursive: true });
  fs.writeFileSync(opener, '#!/bin/sh\nprintf \'%s\\n\' "$1" >> "$HOME/opened-links"\n', { mode: 0o755 });
  const apps = path.join(home, ".local", "share", "applications");
  fs.mkdirSync(apps, { recursive: true });
  const schemes = ["http", "https", "mailto", "tel"].map((s) => `x-scheme-handler/${s}`);
  fs.writeFileSync(
    path.join(apps, "veyra-link-recorder.desktop"),
    ["[Desktop Entry]", "Type=Application", "Name=Link recorder", "NoDisplay=true",
     `Exec=${opener} %u`, `MimeType=${schemes.join(";")};`, ""].join("\n"),
  );
  fs.mkdirSync(path.join(home, ".config"), { recursive: true });
  fs.writeFileSync(
    path.join(home, ".config", "mimeapps.list"),
    ["[Default Applications]", ...schemes.map((s) => `${s}=veyra-link-recorder.desktop`), ""].join("\n"),
  );
}

export function openedLinks(home) {
  try {
    return fs.readFileSync(path.join(home, "opened-links"), "utf8").split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

/**
 * Starts the app and a WebDriver session on it.
 * options: home (an existing directory to use as HOME), devServices (false: do not start them),
 * env (extra variables for the app), display (use this X display), load (false: do not
 * navigate to the app first), recordLinks (install the link recorder in a given home too).
 * A fresh HOME always gets the link recorder.
 */
export async function startApp(options = {}) {
  const binary = appBinary();
  if (!fs.existsSync(binary)) throw new Error(`no app binary at ${binary}; build the veyra target`);
  const cleanup = [];
  const stopAll = async () => {
    for (const fn of cleanup.reverse()) {
      try {
        await fn();
      } catch {}
    }
    cleanup.length = 0;
  };
  try {
    const ownHome = !options.home;
    const home = options.home ?? fs.mkdtempSync(path.join(os.tmpdir(), "veyra-e2e-"));
    if (ownHome && !process.env.VEYRA_E2E_KEEP) cleanup.push(() => fs.rmSync(home, { recursive: true, force: true }));
    if (ownHome || options.recordLinks) installLinkRecorder(home);

    let display = options.display ?? process.env.DISPLAY;
    if (!display) {
      const xvfb = await startXvfb();
      cleanup.push(() => kill(xvfb.child));
      display = xvfb.display;
    }

    let services = null;
    if (options.devServices !== false) {
      services = await startDevServices();
      if (services) cleanup.push(() => kill(services.child));
    }

    const env = appEnvironment(home, display, { ...(services?.vars ?? {}), ...(options.env ?? {}) });
    const port = await freePort();
    // The driver starts the app itself and hands it its own environment.
    const driverProcess = launch(DRIVER_BINARY, [`--port=${port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
    cleanup.push(() => kill(driverProcess));
    await waitForDriver(port, driverProcess);

    const driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: "veyra",
        "webkitgtk:browserOptions": { binary, args: ["--automation"] },
      })
      .build();
    cleanup.push(async () => {
      await Promise.race([driver.quit(), sleep(5000)]);
    });

    if (options.load !== false) await loadApp(driver);

    const app = {
      driver,
      home,
      env,
      display,
      services,
      driverProcess,
      async stop() {
        await stopAll();
      },
      screenshot: (name) => screenshot(driver, name),
      openedLinks: () => openedLinks(home),
    };
    return app;
  } catch (e) {
    await stopAll();
    throw e;
  }
}

// The first process named `comm` below `rootPid` (breadth first), or null.
export function findDescendant(rootPid, comm) {
  const kids = new Map();
  for (const e of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const st = fs.readFileSync(`/proc/${e}/stat`, "utf8");
      const ppid = Number(st.slice(st.lastIndexOf(")") + 2).split(" ")[1]);
      kids.set(ppid, [...(kids.get(ppid) ?? []), Number(e)]);
    } catch {}
  }
  const queue = [rootPid];
  while (queue.length) {
    for (const pid of kids.get(queue.shift()) ?? []) {
      try {
        if (fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim() === comm) return pid;
      } catch {}
      queue.push(pid);
    }
  }
  return null;
}

// The pid of the veyra process the driver started (WebKit's helper processes are its children).
export function appPid(app) {
  return findDescendant(app.driverProcess.pid, "veyra");
}

// Navigates to the interface and waits until its document has loaded.
export async function loadApp(driver, timeoutMs = 15000) {
  // The app opens its interface by itself; navigate only when it is not already there.
  const current = await driver.getCurrentUrl().catch(() => "");
  if (current !== APP_URL) await driver.get(APP_URL);
  await driver.wait(
    async () => (await driver.executeScript("return document.readyState")) === "complete",
    timeoutMs,
    "the interface did not finish loading",
  );
}

// Without compositing (no GPU), the engine answers a screenshot at its next paint, and a page at
// rest never paints: the capture would wait forever. A one-pixel mark at 1% ink, gone a moment
// later, gives it that paint.
export async function takeScreenshot(driver) {
  await driver.executeScript(`
    const mark = document.createElement("div");
    mark.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;background:rgba(0,0,0,0.01);pointer-events:none;z-index:2147483647";
    document.documentElement.appendChild(mark);
    setTimeout(() => mark.remove(), 1000);`);
  return driver.takeScreenshot();
}

// A screen fades up when shown: a picture taken at once shows it half drawn. Waits (at most 2 s)
// for the page's finite animations to end; the endless ones (the breathing dot) never do.
async function animationsDone(driver) {
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    // getAnimations brings style up to date first, so a transition a change just started is
    // among them; a frame is not waited for (a page at rest may not draw one).
    setTimeout(() => {
      const finite = document.getAnimations().filter((a) => {
        const t = a.effect?.getComputedTiming?.();
        return a.playState === "running" && t && Number.isFinite(t.endTime);
      });
      Promise.race([Promise.all(finite.map((a) => a.finished.catch(() => {}))), new Promise((r) => setTimeout(r, 2000))])
        .then(() => done(), () => done());
    }, 0);`);
}

export async function screenshot(driver, name) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, `${name.replace(/[^\w.-]+/g, "_")}.png`);
  await animationsDone(driver).catch(() => {});
  const data = await takeScreenshot(driver);
  fs.writeFileSync(file, data, "base64");
  return file;
}

// Element helpers: CSS selectors, or a bare data-testid written as "@name".
function by(css) {
  return By.css(css.startsWith("@") ? `[data-testid="${css.slice(1)}"]` : css);
}

export async function waitFor(driver, css, timeoutMs = 10000) {
  const el = await driver.wait(until.elementLocated(by(css)), timeoutMs, `nothing matched ${css}`);
  await driver.wait(until.elementIsVisible(el), timeoutMs, `${css} never became visible`);
  return el;
}

export async function waitGone(driver, css, timeoutMs = 10000) {
  await driver.wait(async () => (await driver.findElements(by(css))).length === 0, timeoutMs, `${css} stayed`);
}

export async function click(driver, css, timeoutMs = 10000) {
  const el = await waitFor(driver, css, timeoutMs);
  await driver.wait(until.elementIsEnabled(el), timeoutMs, `${css} stayed disabled`);
  await el.click();
  return el;
}

export async function type(driver, css, text, { clear = true, timeoutMs = 10000 } = {}) {
  const el = await waitFor(driver, css, timeoutMs);
  if (clear) await el.clear();
  await el.sendKeys(text);
  return el;
}

export async function textOf(driver, css, timeoutMs = 10000) {
  const el = await waitFor(driver, css, timeoutMs);
  return el.getText();
}

// Calls a backend command through the page's bridge: { ok, value } or { ok: false, error, kind }
// (the failure's text and what failed).
export async function invoke(driver, cmd, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__veyra__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error: String(error), kind: error && error.kind }));`,
    cmd,
    args ?? {},
  );
}

/**
 * Runs a journey body with a started app, saving a screenshot into e2e/artifacts when it fails
 * and stopping everything afterwards. Use inside node:test: `test("x", (t) => withApp(t, async (app) => ...))`.
 */
export async function withApp(t, body, options = {}) {
  const app = await startApp(options);
  try {
    await body(app);
  } catch (e) {
    try {
      const file = await app.screenshot(t?.fullName ?? t?.name ?? "journey");
      e.message += `\n(screenshot: ${file})`;
    } catch {}
    throw e;
  } finally {
    await app.stop();
  }
}

export { Builder, By, until };

/**
 * One app shared by the tests of a file (node:test before/after). Returns a holder whose `app`
 * is set once started; pair with `step` so a failing test leaves a screenshot.
 */
export function sharedApp(options = {}) {
  const holder = { app: null };
  before(async () => {
    holder.app = await startApp(options);
  }, { timeout: 120000 });
  after(async () => {
    await holder.app?.stop();
  });
  return holder;
}

// Runs one test's body; on failure saves a screenshot named after the test and rethrows.
export async function step(t, app, body) {
  try {
    await body(app);
  } catch (e) {
    try {
      const file = await app.screenshot(t.fullName ?? t.name);
      e.message += `\n(screenshot: ${file})`;
    } catch {}
    throw e;
  }
}

// axe-core's engine, read once and put into the page the first time a check runs there.
let axeSource = null;
function axeText() {
  axeSource ??= fs.readFileSync(path.join(here, "node_modules", "axe-core", "axe.min.js"), "utf8");
  return axeSource;
}

/**
 * Runs axe-core over the page as it stands and fails on any serious or critical violation,
 * naming each rule, its elements and axe's own account of what is wrong. `label` says where.
 * Resolves to the violations of lesser impact, for a journey that wants to look at them.
 */
export async function checkAxe(driver, label) {
  const loaded = await driver.executeScript("return typeof window.axe === 'object'");
  // Sent as the script itself: a page that forbids eval still runs what the driver hands it.
  if (!loaded) await driver.executeScript(`${axeText()}\n;return true;`);
  const violations = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.axe.run(document, { resultTypes: ["violations"] }).then(
      (r) => done(r.violations.map((v) => ({
        id: v.id, impact: v.impact, help: v.help,
        nodes: v.nodes.map((n) => ({ target: n.target.join(" "), summary: n.failureSummary })),
      }))),
      (e) => done({ error: String(e) }));`);
  if (violations.error) throw new Error(`axe could not run (${label}): ${violations.error}`);
  const grave = violations.filter((v) => v.impact === "serious" || v.impact === "critical");
  if (grave.length) {
    const text = grave
      .map((v) => `  ${v.impact} ${v.id}: ${v.help}\n` +
        v.nodes.slice(0, 8).map((n) => `    ${n.target}\n      ${(n.summary ?? "").replace(/\n/g, "\n      ")}`).join("\n") +
        (v.nodes.length > 8 ? `\n    … and ${v.nodes.length - 8} more` : ""))
      .join("\n");
    throw new Error(`axe found ${grave.length} serious or critical violation(s) on ${label}:\n${text}`);
  }
  return violations;
}

/**
 * checkAxe in the light theme and the dark one, the page's own theme put back afterwards.
 * The theme is switched on the root as the appearance setting does it.
 */
export async function checkAxeThemes(driver, label) {
  const was = await driver.executeScript("return document.documentElement.dataset.theme ?? null");
  try {
    for (const theme of ["light", "dark"]) {
      await driver.executeScript("document.documentElement.dataset.theme = arguments[0]", theme);
      // Colours ease into the new theme: a check half way through reads blends of the two.
      await animationsDone(driver).catch(() => {});
      await checkAxe(driver, `${label} (${theme})`);
    }
  } finally {
    await driver.executeScript(
      "if (arguments[0] === null) delete document.documentElement.dataset.theme; else document.documentElement.dataset.theme = arguments[0];",
      was,
    );
  }
}
