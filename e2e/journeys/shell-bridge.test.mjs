// The bridge under real load: async commands answered from the worker pool while sync ones keep
// answering, large messages both ways (a long answer by a one-time handoff), and what the window
// keeps between two launches.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { invoke, startApp, step, withApp } from "../harness.mjs";

// Long answers through the raw channel: the reply's members, and whether the value arrived whole
// through the bridge. The listing goes as its value alone; a long side store as a whole answer.
const RAW_LONG = `
  const done = arguments[arguments.length - 1];
  const raw = async (cmd) => Object.keys(JSON.parse(await window.webkit.messageHandlers.veyra.postMessage(
    JSON.stringify({ kind: "invoke", cmd, args: {} }))));
  (async () => {
    const todos = JSON.stringify([{ text: "ünïcödé ✓ ".repeat(40000) }]);
    await window.__veyra__.invoke("todos_save", { json: todos });
    const list = await window.__veyra__.invoke("entry_load_all");
    done({
      listing: await raw("entry_load_all"),
      listed: list.length === 1 && list[0].text.startsWith("ünïcödé ✓"),
      store: await raw("todos_load"),
      stored: (await window.__veyra__.invoke("todos_load")) === todos,
    });
  })().catch((e) => done({ error: String(e) }));`;

describe("shell bridge", () => {
  test("async readings and sync commands interleave and all answer", async (t) =>
    withApp(t, async (app) => {
      const { driver, services } = app;
      if (!services) return t.skip("veyra-dev-services is not built");
      // Readings long enough that a wait behind one shows through a busy machine's noise.
      await services.control({ delay_ms: 1000 });
      const answers = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const v = window.__veyra__;
        const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
        const t0 = performance.now();
        const slow = [1, 2, 3, 4].map((i) => settle(v.invoke("mirror_reflect", { passage: "the river at dusk " + i })));
        // Sync commands must not wait behind the slow readings.
        settle(v.invoke("vault_status")).then(async (status) => {
          const syncMs = performance.now() - t0;
          const readings = await Promise.all(slow);
          done({ status, syncMs, readings, totalMs: performance.now() - t0 });
        });`);
      assert.deepEqual(answers.status, { ok: true, value: false });
      assert.ok(answers.syncMs < 1000, `a sync command waited ${answers.syncMs} ms behind async ones`);
      for (const r of answers.readings) {
        assert.equal(r.ok, true, JSON.stringify(r));
        assert.equal(typeof r.value, "object");
      }
      // Four 1 s readings in parallel on the pool, not one after another.
      assert.ok(answers.totalMs < 3000, `readings took ${answers.totalMs} ms`);

      await services.control({ delay_ms: 0 });
      await services.control({ fail: "mirror", with: "status", status: 500, count: 1 });
      const failed = await invoke(driver, "mirror_reflect", { passage: "a passage" });
      assert.equal(failed.ok, false);
      assert.equal(typeof failed.error, "string");
      assert.match(failed.error, /^echo: /);
      assert.equal(failed.kind, "model");
      // A rejection is a frozen {message, kind} that reads as its text.
      const shape = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        window.__veyra__.invoke("todos_load").catch((e) =>
          done({ frozen: Object.isFrozen(e), text: String(e), message: e.message, kind: e.kind }));`);
      assert.deepEqual(shape, { frozen: true, text: "locked", message: "locked", kind: "locked" });
    }));

  test("a megabyte goes in and comes back whole", async (t) =>
    withApp(t, async ({ driver }) => {
      assert.equal((await invoke(driver, "vault_unlock", { passphrase: "bridge journey 1" })).ok, true);
      const result = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const v = window.__veyra__;
        const text = "ünïcödé ✓ \\u2028 </script> ".repeat(48000);
        const entry = { id: "e-big", date: "2026-01-02", text, mood: 3, tags: ["big"], metrics: null };
        v.invoke("entry_save", { entry })
          .then(() => v.invoke("entry_load_all"))
          .then((list) => done({ same: list.length === 1 && list[0].text === text, size: text.length }),
                (e) => done({ error: String(e) }));`);
      assert.deepEqual(result, { same: true, size: 22 * 48000 });

      // A long answer becomes a value in the page by one message to the page module; the reply
      // only names it.
      const raw = await driver.executeAsyncScript(RAW_LONG);
      assert.deepEqual(raw, { listing: ["delivered", "value"], listed: true, store: ["delivered"], stored: true });
    }, { devServices: false }));

  test("without the page module a long answer is fetched once under its token", async (t) =>
    withApp(t, async ({ driver }) => {
      assert.equal((await invoke(driver, "vault_unlock", { passphrase: "bridge journey 2" })).ok, true);
      const saved = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const text = "ünïcödé ✓ ".repeat(40000);
        const entry = { id: "e-big", date: "2026-01-02", text, mood: 3, tags: [], metrics: null };
        window.__veyra__.invoke("entry_save", { entry })
          .then(() => window.__veyra__.invoke("entry_load_all"))
          .then((list) => done(list.length === 1 && list[0].text === text), (e) => done(String(e)));`);
      assert.equal(saved, true);
      const handoff = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        (async () => {
          const reply = JSON.parse(await window.webkit.messageHandlers.veyra.postMessage(
            JSON.stringify({ kind: "invoke", cmd: "entry_load_all", args: {} })));
          const url = "/answer/" + reply.handoff;
          const first = await fetch(url);
          const answer = await first.json();
          const again = await fetch(url);
          const madeUp = await fetch("/answer/" + "0".repeat(64));
          done({
            keys: Object.keys(reply),
            first: first.status,
            store: first.headers.get("cache-control"),
            same: answer.length === 1 && answer[0].text.startsWith("ünïcödé ✓"),
            again: again.status,
            madeUp: madeUp.status,
          });
        })().catch((e) => done({ error: String(e) }));`);
      assert.deepEqual(handoff, { keys: ["handoff", "value"], first: 200, store: "no-store", same: true, again: 404, madeUp: 404 });
      // A long whole answer takes the same way back.
      const raw = await driver.executeAsyncScript(RAW_LONG);
      assert.deepEqual(raw, { listing: ["handoff", "value"], listed: true, store: ["handoff"], stored: true });
    }, { devServices: false, env: { VEYRA_PAGE_MODULE: "off" } }));

  test("local storage survives a restart; the vault stays locked until unlocked again", async (t) => {
    const first = await startApp({ devServices: false });
    const home = first.home;
    try {
      await step(t, first, async ({ driver }) => {
        await driver.executeScript("localStorage.setItem('vr-install-id', 'vr_journey')");
        assert.equal((await invoke(driver, "vault_unlock", { passphrase: "restart journey" })).ok, true);
      });
    } finally {
      await first.driver.quit().catch(() => {});
    }
    const second = await startApp({ home, devServices: false });
    try {
      await step(t, second, async ({ driver }) => {
        assert.equal(await driver.executeScript("return localStorage.getItem('vr-install-id')"), "vr_journey");
        assert.deepEqual(await invoke(driver, "vault_exists"), { ok: true, value: true });
        assert.deepEqual(await invoke(driver, "vault_status"), { ok: true, value: false });
        assert.deepEqual(await invoke(driver, "todos_load"), { ok: false, error: "locked", kind: "locked" });
      });
    } finally {
      await second.stop();
      await first.stop();
    }
  });
});
