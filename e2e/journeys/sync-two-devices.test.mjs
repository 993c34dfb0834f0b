// Two devices on one journal: two real Syncthing instances on loopback keep two vault folders in
// step, a veyra-host process works on each, and at the end the real window takes B's place.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { startApp } from "../harness.mjs";
import { FOLDER_ID, startSyncPair } from "../sync-pair.mjs";
import { conflictCopies, eventually, folderFiles, startHost } from "./sync-support.mjs";

const PASSPHRASE = "two rooms one river";
const NEW_PASSPHRASE = "a new lock on the same door";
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
  await pair.waitInSync(60000);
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

const own = (files) => Object.keys(files).filter((f) => !f.includes(".sync-conflict-")).sort();

// Both instances can report "in sync" while a merge's write on one side is still on its way; two
// folders holding the same bytes is the ground truth, so wait for that.
async function converged() {
  let differ = [];
  await eventually(async () => {
    await mergeUntilQuiet();
    const a = folderFiles(vaultA);
    const b = folderFiles(vaultB);
    differ = [...new Set([...own(a), ...own(b)])].filter((f) => !a[f] || !b[f] || !a[f].equals(b[f]));
    return differ.length === 0;
  }, "both folders to hold the same bytes", 120000, 2000).catch((e) => {
    throw new Error(`${e.message}; still different: ${differ.join(", ")}`);
  });
}

before(async () => {
  pair = await startSyncPair({ a: vaultA, b: vaultB }, { root });
  // On a loaded machine the first dial can miss the peer's listener; the instance's next dial
  // then comes on its own back-off schedule, which can take most of a minute.
  await pair.waitInSync(100000);
  hostA = startHost(path.join(root, "home-a"), vaultA);
  await hostA.call("vault_unlock", { passphrase: PASSPHRASE });
  await hostA.call("entry_save", { entry: entry("first", "written on the laptop") });
  await settle();
  hostB = startHost(path.join(root, "home-b"), vaultB);
  await hostB.call("vault_unlock", { passphrase: PASSPHRASE });
}, { timeout: 200000 });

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

test("both devices edit one entry while apart: both versions are kept", { timeout: 240000 }, async () => {
  await pair.apart();
  await hostA.call("entry_save", { entry: entry("first", "the laptop's ending") });
  await hostB.call("entry_save", { entry: entry("first", "the desktop's ending") });
  await pair.together();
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

test("a todo added on each side: both todos are there", { timeout: 240000 }, async () => {
  await hostA.call("todos_save", { json: JSON.stringify([{ id: "t-base", text: "water the plants", done: false, created: 1 }]) });
  await settle();
  await pair.apart();
  const add = async (host, item) => {
    const list = JSON.parse(await host.call("todos_load"));
    await host.call("todos_save", { json: JSON.stringify([...list, item]) });
  };
  await add(hostA, { id: "t-a", text: "call the bank", done: false, created: 2 });
  await add(hostB, { id: "t-b", text: "buy bread", done: false, created: 3 });
  await pair.together();
  await mergeUntilQuiet();
  for (const host of [hostA, hostB]) {
    const ids = JSON.parse(await host.call("todos_load")).map((t) => t.id).sort();
    assert.deepEqual(ids, ["t-a", "t-b", "t-base"]);
  }
});

// B's watch answers what arrived; waits until `pick` finds what it waits for.
async function changesOnB(pick, what) {
  return eventually(async () => {
    const c = await hostB.call("sync_changes");
    return pick(c) ? c : null;
  }, what, 30000);
}

test("a passphrase changed on A reaches B as one small file; B is told, writes on, then opens with the new one", { timeout: 300000 }, async () => {
  await converged();
  await hostB.call("sync_changes");
  const before = folderFiles(vaultB);
  await hostA.call("vault_change_passphrase", { current: PASSPHRASE, next: NEW_PASSPHRASE });
  await pair.a.scan();
  const told = await changesOnB((c) => c.problem, "B to be told of the new passphrase");
  assert.equal(told.problem.kind, "passphrase_changed");
  assert.equal(told.problem.stops_writing, false);
  assert.match(told.problem.message, /next unlock needs the new passphrase/);
  await settle();
  const after = folderFiles(vaultB);
  const changed = own(after).filter((f) => !before[f] || !before[f].equals(after[f]));
  assert.deepEqual(changed, ["vault.json"], "only the manifest travelled");
  assert.deepEqual(own(after), own(before));
  assert.ok(after["vault.json"].length < 1024, `vault.json is ${after["vault.json"].length} bytes`);
  assert.ok(after["vault.json"].equals(fs.readFileSync(path.join(vaultA, "vault.json"))));

  // B, still open, keeps writing under the same key; A sees it.
  await hostB.call("entry_save", { entry: entry("b-after", "written on the desktop after the change", "2026-12-17") });
  await settle();
  assert.equal(byId(await hostA.call("entry_load_all"))["b-after"]?.text, "written on the desktop after the change");

  await hostB.call("vault_lock");
  const old = await hostB.raw("vault_unlock", { passphrase: PASSPHRASE });
  assert.equal(old.kind, "wrong_passphrase", JSON.stringify(old));
  await hostB.call("vault_unlock", { passphrase: NEW_PASSPHRASE });
  const onA = (await hostA.call("entry_load_all")).map((e) => e.id).sort();
  const onB = (await hostB.call("entry_load_all")).map((e) => e.id).sort();
  assert.deepEqual(onB, onA);
  assert.deepEqual(await hostB.call("vault_unreadable"), []);
  assert.deepEqual(JSON.parse(await hostB.call("todos_load")).map((t) => t.id).sort(), ["t-a", "t-b", "t-base"]);
});

test("a re-seal on A stops B writing under the old key; B then opens everything under the new one", { timeout: 180000 }, async () => {
  // A re-seal waits until no copy from the other device is left to merge.
  await mergeUntilQuiet();
  await hostB.call("sync_changes");
  const ids = (await hostA.call("entry_load_all")).map((e) => e.id).sort();
  await hostA.call("vault_reseal");
  await pair.a.scan();
  const told = await changesOnB((c) => c.problem?.stops_writing, "B to stop writing");
  assert.ok(["reseal_arriving", "key_changed"].includes(told.problem.kind), told.problem.kind);
  const refused = await hostB.raw("entry_save", { entry: entry("b-late", "must not be sealed under the old key", "2026-12-18") });
  assert.equal(refused.kind, "vault", JSON.stringify(refused));
  assert.equal(refused.err, `vault: ${told.problem.message}`);
  await settle();
  assert.equal(fs.readdirSync(path.join(vaultB, "entries")).filter((n) => n.includes("b-late")).length, 0);

  await hostB.call("vault_lock");
  await hostB.call("vault_unlock", { passphrase: NEW_PASSPHRASE });
  assert.deepEqual((await hostB.call("entry_load_all")).map((e) => e.id).sort(), ids);
  assert.deepEqual(await hostB.call("vault_unreadable"), []);
  await hostB.call("entry_save", { entry: entry("b-fresh", "under the fresh key", "2026-12-18") });
  await settle();
  assert.equal(byId(await hostA.call("entry_load_all"))["b-fresh"]?.text, "under the fresh key");
});

test("in the window, an entry from the other device appears while a draft is being written", { timeout: 180000 }, async () => {
  await hostB.stop();
  hostB = null;
  // The desktop had made a vault of its own first; in Settings it takes the synced one instead.
  const home = path.join(root, "home-window");
  const own = startHost(home);
  await own.call("vault_unlock", { passphrase: "the desktop's own" });
  await own.call("entry_save", { entry: entry("own", "only ever on the desktop") });
  await own.stop();
  const app = await startApp({ home, devServices: false, env: { VEYRA_TEST_CHOOSE_FOLDER: vaultB } });
  const { driver } = app;
  const el = (id, timeout = 30000) => driver.wait(async () => (await driver.findElements({ css: `[data-testid="${id}"]` }))[0], timeout, `no ${id}`);
  // Read in the page: screens fade in, and WebDriver reads a fading element as empty.
  const text = async (id) => {
    await el(id);
    return driver.executeScript(`return document.querySelector('[data-testid="${id}"]').innerText.trim()`);
  };
  // A click while a screen still fades in lands on the fading layer: try again shortly. The
  // window may also tell of a copy it could not merge: a conflict copy sealed before the re-seal
  // that the synchronizer delivers late opens under no key the vault still has. It stays untouched
  // and is said; the notice is read and dismissed.
  const notices = [];
  // WebDriver clicks where the element was; on a busy machine Settings may still be laying out
  // its cards, and the click lands on a neighbour. Wait until the element stays put.
  const rectOf = (id) => driver.executeScript(
    `const e = document.querySelector('[data-testid="${id}"]'); if (!e) return null;
     const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].join(",")`);
  const settled = async (id) => {
    let last = await rectOf(id);
    for (let i = 0; i < 50; i++) {
      await new Promise((r) => setTimeout(r, 150));
      const now = await rectOf(id);
      if (now !== null && now === last) return;
      last = now;
    }
  };
  const press = async (id) => {
    const deadline = Date.now() + 10000;
    for (;;) {
      try {
        await el(id);
        await settled(id);
        return await (await el(id)).click();
      } catch (e) {
        const notice = await driver.findElements({ css: '[data-testid="notice"]' });
        if (e.name === "ElementClickInterceptedError" && notice.length > 0) {
          notices.push(await driver.executeScript(`return document.querySelector('[data-testid="notice"]').innerText`));
          await (await el("notice-dismiss")).click();
          continue;
        }
        if (e.name === "ElementClickInterceptedError" && Date.now() > deadline) {
          const over = await driver.executeScript(`const r = document.querySelector('[data-testid="${id}"]').getBoundingClientRect();
            const o = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2); return o ? o.outerHTML.slice(0, 300) : "nothing"`);
          throw new Error(`${id} is covered by ${over}`);
        }
        if (e.name !== "ElementClickInterceptedError") throw e;
        await new Promise((r) => setTimeout(r, 200));
      }
    }
  };
  try {
    await (await el("gate-passphrase")).sendKeys("the desktop's own");
    await press("gate-submit");
    await el("screen-today");
    await press("tab-settings");
    await press("folder-use");
    await el("use-dialog");
    await press("use-confirm");
    // The desktop's vault locks; the gate opens the synced one with its own passphrase.
    await (await el("gate-passphrase")).sendKeys(NEW_PASSPHRASE);
    await press("gate-submit");
    await el("screen-today");
    const count = Number((await text("entry-count")).split(" ")[0]);
    await press("tab-playground");
    const draft = "half a thought, not saved yet";
    await (await el("playground-text")).sendKeys(draft);

    await hostA.call("entry_save", { entry: entry("from-a", "the laptop wrote this while the desktop was open", "2026-12-16") });
    await pair.a.scan();
    await eventually(async () => (await text("entry-count")).toLowerCase() === `${count + 1} entries`, "the window to count the new entry", 20000);
    assert.equal(await (await el("playground-text")).getAttribute("value"), draft, "the draft is untouched");
    await el("screen-playground");

    await press("tab-vault");
    // Read in the page: WebDriver's visibility rules misjudge the Vault's absolutely placed rows.
    await eventually(async () => {
      const rows = await driver.executeScript(
        "return [...document.querySelectorAll('[data-testid=\"vault-row\"]')].map((e) => e.innerText)");
      return rows.some((r) => r.includes("the laptop wrote this"));
    }, "the new entry among the vault's rows");

    // Settings shows the folder and that a change arrived.
    await press("tab-settings");
    const card = await el("folder-card");
    await eventually(async () => (await text("folder-path")) === vaultB, "the folder card to show B's folder");
    assert.equal(await text("folder-source"), "chosen here");
    assert.doesNotMatch(await text("folder-last-change"), /nothing has arrived/);
    for (const [width, height] of [[1280, 820], [800, 600]]) {
      await driver.manage().window().setRect({ width, height });
      await new Promise((r) => setTimeout(r, 600));  // the layout settles after a resize
      await driver.executeScript("arguments[0].scrollIntoView({block: 'start'})", card);
      await new Promise((r) => setTimeout(r, 300));
      await app.screenshot(`sync-folder-card-${width}x${height}`);
    }
    for (const n of notices) assert.match(n, /could not be merged and stays? in the vault folder untouched/, n);
  } catch (e) {
    await app.screenshot("sync-two-devices-window").catch(() => {});
    throw e;
  } finally {
    await app.stop();
  }
  // The desktop's own vault stays where it was, untouched.
  const again = startHost(home, path.join(home, "Veyra"));
  try {
    await again.call("vault_unlock", { passphrase: "the desktop's own" });
    assert.deepEqual((await again.call("entry_load_all")).map((e) => e.id), ["own"]);
  } finally {
    await again.stop();
  }
});

test("a second device's first launch takes the synced vault from the ceremony", { timeout: 180000 }, async () => {
  const home = path.join(root, "home-second");
  fs.mkdirSync(home, { recursive: true });
  const app = await startApp({ home, devServices: false, env: { VEYRA_TEST_CHOOSE_FOLDER: vaultB } });
  const { driver } = app;
  const el = (id, timeout = 30000) => driver.wait(async () => (await driver.findElements({ css: `[data-testid="${id}"]` }))[0], timeout, `no ${id}`);
  try {
    await (await el("ceremony-use-folder")).click();
    await el("gate");
    await app.screenshot("sync-second-device-gate");
    await (await el("gate-passphrase")).sendKeys(NEW_PASSPHRASE);
    await (await el("gate-submit")).click();
    await el("screen-today");
    const ids = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__veyra__.invoke("entry_load_all").then((l) => done(l.map((e) => e.id)), (e) => done(String(e)))`);
    assert.ok(Array.isArray(ids) && ids.includes("from-a") && ids.includes("first"), JSON.stringify(ids));
    // No vault of its own was made in this machine's default place.
    assert.equal(fs.existsSync(path.join(home, "Veyra", "vault.json")), false);
  } catch (e) {
    await app.screenshot("sync-second-device").catch(() => {});
    throw e;
  } finally {
    await app.stop();
  }
});
