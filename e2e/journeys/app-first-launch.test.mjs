// A fresh machine: the ceremony seals a vault and the first true sentence becomes an entry.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { click, invoke, textOf, type, waitFor } from "../harness.mjs";
import { journey } from "./app-support.mjs";

test("first launch goes through the ceremony into the open journal", { timeout: 180_000 }, () =>
  journey("app-first-launch", { devServices: false }, async ({ driver, home }) => {
    await click(driver, "@ceremony-begin", 30_000);
    await click(driver, "@ceremony-understand");

    // Refusals come before any vault is made.
    await type(driver, "@ceremony-pass1", "short");
    await type(driver, "@ceremony-pass2", "short");
    await click(driver, "@ceremony-seal");
    assert.equal(await textOf(driver, "@ceremony-error"), "please choose something at least 6 characters long.");
    await type(driver, "@ceremony-pass1", "Evening light on 3 rivers!");
    assert.equal(await textOf(driver, "@strength-verdict"), "FORTRESS");
    await type(driver, "@ceremony-pass2", "Evening light on 3 rivers?");
    await click(driver, "@ceremony-seal");
    assert.equal(await textOf(driver, "@ceremony-error"), "the two passphrases don't match.");
    assert.equal(fs.existsSync(path.join(home, "Veyra", "vault.json")), false);

    await type(driver, "@ceremony-pass2", "Evening light on 3 rivers!");
    await click(driver, "@ceremony-seal");
    await type(driver, "@ceremony-text", "  I am afraid of how much I want this.  ");
    await click(driver, "@ceremony-enter", 30_000);

    await waitFor(driver, "@screen-today", 30_000);
    assert.equal(await textOf(driver, "@entry-count"), "1 ENTRY");
    assert.ok(fs.existsSync(path.join(home, "Veyra", "vault.json")));
    const stored = await invoke(driver, "entry_load_all");
    assert.equal(stored.ok, true);
    assert.equal(stored.value.length, 1);
    assert.equal(stored.value[0].text, "I am afraid of how much I want this.");
    assert.equal(await driver.executeScript("return localStorage.getItem('vr-show-import-cta')"), "true");
  }),
);
