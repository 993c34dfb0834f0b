// Wipe from Settings removes the vault and returns to the ceremony.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { click, invoke, textOf, type, waitFor, waitGone } from "../harness.mjs";
import { PASSPHRASE, journey, seededHome } from "./app-support.mjs";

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

    // Cancel leaves everything as it was.
    await click(driver, "@wipe-vault");
    await click(driver, "@wipe-dismiss");
    await waitGone(driver, "@wipe-dialog");
    assert.ok(fs.existsSync(path.join(home, "Veyra", "vault.json")));

    await click(driver, "@wipe-vault");
    await waitFor(driver, "@wipe-dialog");
    await click(driver, "@wipe-confirm");
    await waitFor(driver, "@ceremony", 30_000);
    assert.deepEqual(await invoke(driver, "vault_exists"), { ok: true, value: false });
    assert.equal(fs.existsSync(path.join(home, "Veyra", "vault.json")), false);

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
