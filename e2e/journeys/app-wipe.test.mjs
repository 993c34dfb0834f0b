// Wipe from Settings removes the vault and returns to the ceremony.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { checkAxeThemes, click, invoke, textOf, type, waitFor, waitGone } from "../harness.mjs";
import { PASSPHRASE, journey, seededHome } from "./app-support.mjs";

// Every file and folder under the web view's own storage and cache, with its permission bits.
function webFiles(home) {
  const out = new Map();
  const walk = (dir) => {
    if (!fs.existsSync(dir)) return;
    out.set(dir, fs.lstatSync(dir).mode & 0o777);
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile()) out.set(p, fs.lstatSync(p).mode & 0o777);
    }
  };
  walk(path.join(home, ".local", "share", "veyra"));
  walk(path.join(home, ".cache", "veyra"));
  return out;
}

test("wipe returns to the ceremony with no vault left", { timeout: 180_000 }, async () => {
  const home = await seededHome([
    { id: "e-1", date: "2025-05-03", text: "Something I would rather forget.", mood: 2 },
    { id: "e-2", date: "2025-05-04", text: "And something I would not.", mood: 4 },
  ]);
  await journey("app-wipe", { devServices: false, home }, async ({ driver }) => {
    await type(driver, "@gate-passphrase", PASSPHRASE, { timeoutMs: 30_000 });
    await click(driver, "@gate-submit");
    await click(driver, "@tab-settings", 30_000);
    assert.equal(await textOf(driver, "@entry-count"), "2 ENTRIES");

    // What the web view keeps on disk is the user's alone.
    const before = webFiles(home);
    assert.ok(before.size >= 2, "the web view's folders exist");
    for (const [p, mode] of before) {
      const isDir = fs.lstatSync(p).isDirectory();
      assert.equal(mode, isDir ? 0o700 : 0o600, p);
    }

    // Cancel leaves everything as it was.
    await click(driver, "@wipe-vault");
    await click(driver, "@wipe-dismiss");
    await waitGone(driver, "@wipe-dialog");
    assert.ok(fs.existsSync(path.join(home, "Veyra", "vault.json")));

    await click(driver, "@wipe-vault");
    await waitFor(driver, "@wipe-dialog");
    await checkAxeThemes(driver, "the wipe dialog");
    await click(driver, "@wipe-confirm");
    await waitFor(driver, "@ceremony", 30_000);
    assert.deepEqual(await invoke(driver, "vault_exists"), { ok: true, value: false });
    assert.equal(fs.existsSync(path.join(home, "Veyra", "vault.json")), false);
    // ... and goes with the vault: nothing written before the wipe is left.
    const deadline = Date.now() + 10_000;
    let left = [];
    do {
      left = [...before.keys()].filter((p) => fs.existsSync(p) && !fs.lstatSync(p).isDirectory());
      if (left.length) await new Promise((r) => setTimeout(r, 200));
    } while (left.length && Date.now() < deadline);
    assert.deepEqual(left, []);

    // A new vault can be made straight away.
    await click(driver, "@ceremony-begin");
    await click(driver, "@ceremony-understand");
    await type(driver, "@ceremony-pass1", "a new beginning");
    await type(driver, "@ceremony-pass2", "a new beginning");
    await click(driver, "@ceremony-seal");
    await click(driver, "@ceremony-later", 30_000);
    await waitFor(driver, "@screen-today", 30_000);
    assert.equal(await textOf(driver, "@entry-count"), "0 ENTRIES");
  });
});
