// Two devices on one journal: two real Syncthing instances on loopback keep two vault folders in
// step, a veyra-host process works on each, and at the end the real window takes B's place.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { startApp } from "../harness.mjs";
import { FOLDER_ID, startSyncPair } from "../sync-pair.mjs";
import { conflictCopies, eventually, startHost } from "./sync-support.mjs";

const PASSPHRASE = "two rooms one river";
const root = fs.mkdtempSync(path.join(os.tmpdir(), "veyra-two-devices-"));
const vaultA = path.join(root, "a", "Journal");
const vaultB = path.join(root, "b", "Journal");
let pair, hostA, hostB;

const entry = (id, text, date = "2026-12-14") => ({ id, date, text, mood: 3, tags: [], metrics: null });
const byId = (list) => Object.fromEntries(list.map((e) => [e.id, e]));

// Scans both folders now rather than after the watcher's delay, then waits until the two
// instances agree.
async function settle() {
  await Promise.all([pair.a.scan(), pair.b.scan()]);
  await pair.waitInSync(30000);
}

// Each device merges what the synchronizer left, until no copy is left on either side. Both
// devices merging the same copy write the same record; the copies of that are equal and only
// removed, so this ends within a few rounds.
async function mergeUntilQuiet() {
  for (let round = 0; round < 6; round++) {
    await settle();
    if (conflictCopies(vaultA).length === 0 && conflictCopies(vaultB).length === 0) return;
    await hostA.call("sync_merge");
    await hostB.call("sync_merge");
  }
  assert.deepEqual([...conflictCopies(vaultA), ...conflictCopies(vaultB)], [], "conflict copies remain");
}

before(async () => {
  pair = await startSyncPair({ a: vaultA, b: vaultB }, { root });
  await pair.waitInSync(30000);
  hostA = startHost(path.join(root, "home-a"), vaultA);
  await hostA.call("vault_unlock", { passphrase: PASSPHRASE });
  await hostA.call("entry_save", { entry: entry("first", "written on the laptop") });
  await settle();
  hostB = startHost(path.join(root, "home-b"), vaultB);
  await hostB.call("vault_unlock", { passphrase: PASSPHRASE });
}, { timeout: 120000 });

after(async () => {
  await hostA?.stop();
  await hostB?.stop();
  await pair?.stop();
  if (!process.env.VEYRA_E2E_KEEP) fs.rmSync(root, { recursive: true, force: true });
});

test("an entry written on one device appears on the other", { timeout: 60000 }, async () => {
  assert.equal(byId(await hostB.call("entry_load_all")).first?.text, "written on the laptop");
  await hostB.call("sync_changes");  // starts B's watch
  await hostA.call("entry_save", { entry: entry("second", "a second page", "2026-12-15") });
  await pair.a.scan();
  const changes = await eventually(async () => {
    const c = await hostB.call("sync_changes");
    return c.entries ? c : null;
  }, "B to see the entry arrive");
  assert.equal(typeof changes.last_change, "string");
  assert.equal(byId(await hostB.call("entry_load_all")).second?.text, "a second page");
});

test("Settings' status: Syncthing runs here and keeps the vault folder", { timeout: 60000 }, async () => {
  assert.deepEqual(await hostA.call("sync_status"), { configured: false });
  await hostA.call("sync_rest_set", { address: `127.0.0.1:${pair.a.guiPort}`, key: "not the key" });
  const refused = await hostA.call("sync_status");
  assert.equal(refused.running, false);
  assert.match(refused.reason, /API key was refused/);
  await hostA.call("sync_rest_set", { address: pair.a.address, key: pair.a.apiKey });
  const status = await hostA.call("sync_status");
  assert.equal(status.running, true);
  assert.equal(status.device, pair.a.id.slice(0, 7));
  assert.equal(status.folder.id, FOLDER_ID);
  assert.equal(status.folder.devices, 1);
  assert.equal(status.folder.connected, 1);
  const far = await hostA.raw("sync_rest_set", { address: "192.0.2.1:8384", key: "k" });
  assert.equal(far.kind, "args");
});

test("both devices edit one entry while apart: both versions are kept", { timeout: 120000 }, async () => {
  await pair.a.pausePeer();
  await pair.b.pausePeer();
  await hostA.call("entry_save", { entry: entry("first", "the laptop's ending") });
  await hostB.call("entry_save", { entry: entry("first", "the desktop's ending") });
  await pair.a.scan();
  await pair.b.scan();
  await pair.a.resumePeer();
  await pair.b.resumePeer();
  await settle();
  assert.ok(conflictCopies(vaultA).length + conflictCopies(vaultB).length > 0, "the synchronizer kept a copy");
  await mergeUntilQuiet();

  for (const host of [hostA, hostB]) {
    const all = await host.call("entry_load_all");
    const firsts = all.filter((e) => e.id === "first" || e.id.startsWith("first~"));
    assert.deepEqual(firsts.map((e) => e.text).sort(), ["the desktop's ending", "the laptop's ending"]);
    const other = firsts.find((e) => e.id !== "first");
    assert.deepEqual(other.tags, ["other device"]);
    assert.equal(all.length, 3, JSON.stringify(all.map((e) => e.id)));
  }
});

test("a todo added on each side: both todos are there", { timeout: 120000 }, async () => {
  await hostA.call("todos_save", { json: JSON.stringify([{ id: "t-base", text: "water the plants", done: false, created: 1 }]) });
  await settle();
  await pair.a.pausePeer();
  await pair.b.pausePeer();
  const add = async (host, item) => {
    const list = JSON.parse(await host.call("todos_load"));
    await host.call("todos_save", { json: JSON.stringify([...list, item]) });
  };
  await add(hostA, { id: "t-a", text: "call the bank", done: false, created: 2 });
  await add(hostB, { id: "t-b", text: "buy bread", done: false, created: 3 });
  await pair.a.scan();
  await pair.b.scan();
  await pair.a.resumePeer();
  await pair.b.resumePeer();
  await mergeUntilQuiet();
  for (const host of [hostA, hostB]) {
    const ids = JSON.parse(await host.call("todos_load")).map((t) => t.id).sort();
    assert.deepEqual(ids, ["t-a", "t-b", "t-base"]);
  }
});

test("in the window, an entry from the other device appears while a draft is being written", { timeout: 180000 }, async () => {
  await hostB.stop();
  hostB = null;
  const app = await startApp({ home: path.join(root, "home-window"), devServices: false, env: { VEYRA_VAULT_DIR: vaultB } });
  const { driver } = app;
  const el = (id, timeout = 30000) => driver.wait(async () => (await driver.findElements({ css: `[data-testid="${id}"]` }))[0], timeout, `no ${id}`);
  // Read in the page: screens fade in, and WebDriver reads a fading element as empty.
  const text = async (id) => {
    await el(id);
    return driver.executeScript(`return document.querySelector('[data-testid="${id}"]').innerText.trim()`);
  };
  try {
    await (await el("gate-passphrase")).sendKeys(PASSPHRASE);
    await (await el("gate-submit")).click();
    await el("screen-today");
    const count = Number((await text("entry-count")).split(" ")[0]);
    await (await el("tab-playground")).click();
    const draft = "half a thought, not saved yet";
    await (await el("playground-text")).sendKeys(draft);

    await hostA.call("entry_save", { entry: entry("from-a", "the laptop wrote this while the desktop was open", "2026-12-16") });
    await pair.a.scan();
    await eventually(async () => (await text("entry-count")).toLowerCase() === `${count + 1} entries`, "the window to count the new entry", 20000);
    assert.equal(await (await el("playground-text")).getAttribute("value"), draft, "the draft is untouched");
    await el("screen-playground");

    await (await el("tab-vault")).click();
    // Read in the page: WebDriver's visibility rules misjudge the Vault's absolutely placed rows.
    await eventually(async () => {
      const rows = await driver.executeScript(
        "return [...document.querySelectorAll('[data-testid=\"vault-row\"]')].map((e) => e.innerText)");
      return rows.some((r) => r.includes("the laptop wrote this"));
    }, "the new entry among the vault's rows");

    // Settings shows the folder and that a change arrived.
    await (await el("tab-settings")).click();
    const card = await el("folder-card");
    await eventually(async () => (await text("folder-path")) === vaultB, "the folder card to show B's folder");
    assert.match((await text("folder-source")).toLowerCase(), /veyra_vault_dir/);
    assert.doesNotMatch(await text("folder-last-change"), /nothing has arrived/);
    for (const [width, height] of [[1280, 820], [800, 600]]) {
      await driver.manage().window().setRect({ width, height });
      await new Promise((r) => setTimeout(r, 600));  // the layout settles after a resize
      await driver.executeScript("arguments[0].scrollIntoView({block: 'start'})", card);
      await new Promise((r) => setTimeout(r, 300));
      await app.screenshot(`sync-folder-card-${width}x${height}`);
    }
  } catch (e) {
    await app.screenshot("sync-two-devices-window").catch(() => {});
    throw e;
  } finally {
    await app.stop();
  }
});
