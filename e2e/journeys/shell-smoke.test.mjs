// The window and its bridge, independent of the interface's design: everything is driven
// through scripts in the page and through the X server.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { describe, test } from "node:test";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {
  APP_ORIGIN, APP_URL, Builder, appBinary, appPid, appEnvironment, freePort, invoke, kill, launch, sharedApp,
  startXvfb, step,
} from "../harness.mjs";

const shared = sharedApp({ devServices: false });
const run = (t, body) => step(t, shared.app, body);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function hasTool(name) {
  try {
    execFileSync("sh", ["-c", `command -v ${name}`], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

// Adds a link to the page and returns its id; the page's own design is left alone.
async function addLink(driver, href, target) {
  return driver.executeScript(
    `const a = document.createElement("a");
     a.id = "probe-" + Math.random().toString(36).slice(2);
     a.href = arguments[0];
     if (arguments[1]) a.target = arguments[1];
     a.textContent = "probe link";
     a.style.cssText = "position:fixed;left:20px;top:20px;z-index:2147483647;background:#fff;padding:8px;font-size:20px";
     document.body.appendChild(a);
     return a.id;`,
    href,
    target ?? null,
  );
}

async function stillHome(driver) {
  assert.equal(await driver.getCurrentUrl(), APP_URL);
  assert.equal((await driver.getAllWindowHandles()).length, 1);
  assert.equal(await driver.executeScript("return typeof window.__veyra__"), "object");
}

describe("shell smoke", () => {
  test("the window is titled Veyra, 1280x820, role main, at least 720x600", async (t) =>
    run(t, async (app) => {
      if (!hasTool("xwininfo") || !hasTool("xprop")) return t.skip("x11-utils is not installed");
      const env = { ...process.env, DISPLAY: app.display };
      const tree = execFileSync("xwininfo", ["-root", "-tree"], { env, encoding: "utf8" });
      const line = tree.split("\n").find((l) => /"Veyra": \("veyra" /.test(l));
      assert.ok(line, `no top-level window named Veyra in:\n${tree}`);
      assert.match(line, /\b1280x820\+/);
      const id = line.trim().split(/\s+/)[0];
      const props = execFileSync("xprop", ["-id", id], { env, encoding: "utf8" });
      assert.match(props, /WM_WINDOW_ROLE\(STRING\) = "main"/);
      assert.match(props, /minimum size: 720 by 600/);
    }));

  test("the process that holds the vault key writes no core dumps", async (t) =>
    run(t, async (app) => {
      const pid = appPid(app);
      assert.ok(pid, "no veyra process under the driver");
      const limits = fs.readFileSync(`/proc/${pid}/limits`, "utf8");
      assert.match(limits, /^Max core file size\s+0\s+0\s/m);
    }));

  test("the interface loads from the app origin as a secure context", async (t) =>
    run(t, async ({ driver }) => {
      assert.equal(await driver.getCurrentUrl(), APP_URL);
      const page = await driver.executeScript(
        "return { origin: location.origin, secure: isSecureContext, bridge: typeof window.__veyra__ }",
      );
      assert.deepEqual(page, { origin: APP_ORIGIN, secure: true, bridge: "object" });
    }));

  test("embedded files are served with their types; unknown paths are 404", async (t) =>
    run(t, async ({ driver }) => {
      const result = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const probe = async (p) => { const r = await fetch(p); return [r.status, r.headers.get("content-type")]; };
        Promise.all(["/index.html", "/assets/index.js", "/no/such/file.js", "/assets/../index.html"].map(probe))
          .then(done, (e) => done(String(e)));`);
      assert.deepEqual(result[0], [200, "text/html; charset=utf-8"]);
      assert.deepEqual(result[1], [200, "text/javascript; charset=utf-8"]);
      assert.equal(result[2][0], 404);
      // The page's URL parser folds "..", so this is index.html again, not an escape.
      assert.equal(result[3][0], 200);
    }));

  test("the security policy is in force: outside images are refused", async (t) =>
    run(t, async ({ driver }) => {
      const violation = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        document.addEventListener("securitypolicyviolation", (e) => done(e.effectiveDirective), { once: true });
        const img = new Image();
        img.src = "https://example.invalid/pixel.png";
        document.body.appendChild(img);
        setTimeout(() => done("no violation"), 3000);`);
      assert.equal(violation, "img-src");
    }));

  test("commands answer through the bridge; failures are plain texts", async (t) =>
    run(t, async ({ driver }) => {
      const exists = await invoke(driver, "vault_exists");
      assert.deepEqual(exists, { ok: true, value: false });
      const status = await invoke(driver, "vault_status");
      assert.deepEqual(status, { ok: true, value: false });
      assert.deepEqual(await invoke(driver, "entry_load_all"), { ok: false, error: "locked", kind: "locked" });

      const unknown = await invoke(driver, "no_such_command");
      assert.equal(unknown.ok, false);
      assert.equal(typeof unknown.error, "string");
      assert.match(unknown.error, /no_such_command/);

      const missingArg = await invoke(driver, "entry_save", {});
      assert.equal(missingArg.ok, false);
      assert.match(missingArg.error, /entry_save/);
      assert.match(missingArg.error, /entry/);
    }));

  test("text coming back from the backend stays data, never script", async (t) =>
    run(t, async ({ driver }) => {
      const hostile = `x");window.__pwned=1;("\u2028</script><img src=x onerror="window.__pwned=2">`;
      const answer = await invoke(driver, hostile);
      assert.equal(answer.ok, false);
      assert.ok(answer.error.includes(hostile), answer.error);
      assert.equal(await driver.executeScript("return window.__pwned === undefined"), true);
    }));

  test("the bridge object cannot be replaced by the page", async (t) =>
    run(t, async ({ driver }) => {
      const kept = await driver.executeScript(`
        const before = window.__veyra__;
        try { window.__veyra__ = { invoke: () => Promise.resolve("fake") }; } catch {}
        try { delete window.__veyra__; } catch {}
        return window.__veyra__ === before && Object.isFrozen(before);`);
      assert.equal(kept, true);
    }));

  test("navigating away from the app origin is refused", async (t) =>
    run(t, async ({ driver }) => {
      for (const url of ["https://example.com/", "file:///etc/passwd", "about:blank", "data:text/html,hi"]) {
        await driver.executeScript("location.href = arguments[0]", url);
        await sleep(400);
        await stillHome(driver);
      }
      await driver.executeScript("window.open('https://example.com/', '_blank')");
      await sleep(400);
      await stillHome(driver);
    }));

  test("a _blank http link goes to the desktop's handler, not into the app", async (t) =>
    run(t, async (app) => {
      const { driver } = app;
      const id = await addLink(driver, "https://example.com/blank-target", "_blank");
      await driver.findElement({ id }).click();
      await driver.wait(async () => app.openedLinks().includes("https://example.com/blank-target"), 5000,
        "the link never reached the desktop handler");
      await stillHome(driver);
    }));

  test("ctrl-click and a plain click send an outside link out; other schemes go nowhere", async (t) =>
    run(t, async (app) => {
      const { driver } = app;
      const mail = await addLink(driver, "mailto:someone@example.com");
      await driver.actions().keyDown("\uE009").click(await driver.findElement({ id: mail })).keyUp("\uE009").perform();
      await driver.wait(async () => app.openedLinks().includes("mailto:someone@example.com"), 5000,
        "ctrl-click did not reach the desktop handler");

      const plain = await addLink(driver, "https://example.com/plain-click");
      await driver.findElement({ id: plain }).click();
      await driver.wait(async () => app.openedLinks().includes("https://example.com/plain-click"), 5000,
        "a plain click did not reach the desktop handler");
      const ftp = await addLink(driver, "ftp://example.com/file", "_blank");
      await driver.findElement({ id: ftp }).click();
      await sleep(800);
      const opened = app.openedLinks();
      assert.ok(!opened.some((u) => u.startsWith("ftp:")), opened.join(", "));
      await stillHome(driver);
    }));

  test("find counts matches, moves between them and clears", async (t) =>
    run(t, async ({ driver }) => {
      await driver.executeScript(`
        const p = document.createElement("p");
        p.id = "find-probe";
        p.textContent = "Quillwort and QUILLWORT and quillwort.";
        document.body.appendChild(p);`);
      const find = (q, back) =>
        driver.executeAsyncScript(
          "const done = arguments[arguments.length - 1]; window.__veyra__.find(arguments[0], arguments[1]).then(done, (e) => done('err:' + e));",
          q,
          back ?? false,
        );
      assert.equal(await find("quillwort"), 3);
      assert.equal(await find("quillwort"), 3);
      assert.equal(await find("quillwort", true), 3);
      assert.equal(await find("no such word anywhere"), 0);

      // The field the query is typed in does not count as a match, and keeps its text.
      await driver.executeScript(`
        const input = document.createElement("input");
        input.id = "find-field-probe";
        input.value = "quillwort zzqq";
        document.body.appendChild(input);
        input.focus();`);
      assert.equal(await find("zzqq"), 0);
      assert.equal(await find("quillwort"), 3);
      assert.equal(await driver.executeScript("return document.getElementById('find-field-probe').value"), "quillwort zzqq");
      assert.equal(await find(""), 0);
      await driver.executeScript("window.__veyra__.findClear()");
      assert.equal(await driver.executeScript("return String(window.getSelection())"), "");
    }));
});

test("without --automation the app cannot be driven", async () => {
  const xvfb = process.env.DISPLAY ? null : await startXvfb();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "veyra-e2e-"));
  const port = await freePort();
  const driverProcess = launch("WebKitWebDriver", [`--port=${port}`], {
    env: appEnvironment(home, process.env.DISPLAY || xvfb.display),
    stdio: "ignore",
  });
  try {
    await sleep(1000);
    const session = new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName: "veyra", "webkitgtk:browserOptions": { binary: appBinary(), args: [] } })
      .build();
    const outcome = await Promise.race([
      session.then(() => "driven", () => "refused"),
      sleep(8000).then(() => "refused"),
    ]);
    assert.equal(outcome, "refused");
  } finally {
    await kill(driverProcess);
    if (xvfb) await kill(xvfb.child);
    fs.rmSync(home, { recursive: true, force: true });
  }
});
