// Write in the Playground, save, find the entry in the Vault, mirror it, keep the reading and
// find it among the Reflections; and a failed reading that shows its text and "try again".
import { test } from "node:test";
import assert from "node:assert/strict";
import { all, armFailure, clickId, createVault, el, eventually, seedVault, textsOf, unlock, waitText, journey } from "./journal-support.mjs";

test("write, save, open in the vault, mirror, keep, see it among the reflections", { timeout: 180_000 }, () =>
  journey("journal-write", {}, async ({ driver }) => {
    await createVault(driver);
    await clickId(driver, "tab-playground");
    const text = "The kettle sang while I read my mother's letter again. I am learning to let the old grief rest.";
    await (await el(driver, "playground-text")).sendKeys(text);
    await clickId(driver, "tag-grief");
    await clickId(driver, "mood-2");
    await clickId(driver, "playground-save");
    await eventually(async () => ((await textsOf(driver, "playground-save"))[0] ?? "").toLowerCase().includes("saved"), "save shows saved");
    await waitText(driver, "playground-subline", /Saved to today's vault/);

    await clickId(driver, "tab-vault");
    await eventually(async () => (await all(driver, "vault-row")).length === 1, "one row in the vault");
    await waitText(driver, "vault-row", /kettle sang/);
    await clickId(driver, "vault-row");
    await waitText(driver, "entry-text", text);
    await waitText(driver, "entry-mood", /^low$/i);
    await el(driver, "entry-no-reflection");

    await clickId(driver, "entry-mirror");
    await el(driver, "screen-mirror");
    await clickId(driver, "reading-keep", 60_000);
    await eventually(async () => ((await textsOf(driver, "reading-keep"))[0] ?? "").toLowerCase().includes("saved"), "keep shows saved");
    await clickId(driver, "reading-dismiss");
    await el(driver, "screen-entry");
    await eventually(async () => (await all(driver, "entry-reflection")).length === 1, "the entry lists its reflection");

    await clickId(driver, "tab-reflections");
    await eventually(async () => (await all(driver, "reflection-item")).length === 1, "one kept reflection");
    await waitText(driver, "reflections-count", /^1 kept reflection · /);
    await clickId(driver, "open-entry");
    await waitText(driver, "entry-text", text);
  }));

test("a failed reading shows its text and waits for try again", { timeout: 180_000 }, async () => {
  const home = await seedVault([{ id: "e-1", date: "2025-03-04", text: "I dreamt of a corridor with a door half open.", mood: 3, tags: ["dream"] }]);
  await journey("journal-failed-reading", { home }, async ({ driver, env }) => {
    await unlock(driver);
    await clickId(driver, "tab-vault");
    await clickId(driver, "vault-row");
    await armFailure(env, { fail: "mirror", with: "status", status: 500, count: 1 });
    await clickId(driver, "entry-mirror");
    await waitText(driver, "reading-error-text", /^echo: .*mirror failed on purpose/, 60_000);
    assert.ok((await driver.findElements({ css: '[data-testid="reading-keep"]' })).length === 0);
    await clickId(driver, "reading-retry");
    await el(driver, "mirror-layout", 60_000);

    // In the Playground a failure shows the box without a retry button; pressing mirror again retries.
    await clickId(driver, "tab-playground");
    await (await el(driver, "playground-text")).sendKeys("A short passage about a door.");
    await armFailure(env, { fail: "dream", with: "status", status: 500, count: 1 });
    await clickId(driver, "playground-dream");
    await el(driver, "reading-error-text", 60_000);
    assert.equal((await driver.findElements({ css: '[data-testid="reading-retry"]' })).length, 0);
    await clickId(driver, "playground-dream");
    await el(driver, "dream-layout", 60_000);
  });
});
