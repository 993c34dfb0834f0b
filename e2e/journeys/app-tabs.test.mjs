// Every tab of the side bar shows its screen; the active tab is marked.
import assert from "node:assert/strict";
import { test } from "node:test";
import { click, textOf, type, waitFor } from "../harness.mjs";
import { PASSPHRASE, journey, seededHome } from "./app-support.mjs";

const TABS = ["today", "playground", "reflections", "patterns", "echoes", "legacy", "vault", "settings"];

test("tab navigation reaches all eight screens", { timeout: 180_000 }, async () => {
  const home = await seededHome([{ id: "e-1", date: "2025-05-02", text: "A quiet morning.", mood: 3 }]);
  await journey("app-tabs", { devServices: false, home }, async ({ driver }) => {
    await type(driver, "@gate-passphrase", PASSPHRASE, { timeoutMs: 30_000 });
    await click(driver, "@gate-submit");
    await waitFor(driver, "@screen-today", 30_000);

    const labels = [];
    for (const id of TABS) {
      await click(driver, `@tab-${id}`);
      await waitFor(driver, `@screen-${id}`);
      assert.equal(await (await waitFor(driver, `@tab-${id}`)).getAttribute("aria-current"), "page", id);
      labels.push(await textOf(driver, `@tab-${id}`));
    }
    assert.deepEqual(labels, ["Today", "Playground", "Reflections", "Patterns", "Echoes", "Legacy", "Vault", "Settings"]);
    for (const [id, heading] of [["patterns", "Patterns"], ["echoes", "THE RIVER"], ["legacy", "Legacy"]]) {
      await click(driver, `@tab-${id}`);
      assert.equal(await textOf(driver, `[data-testid="screen-${id}"] h1`), heading);
    }
    assert.equal(await textOf(driver, "@privacy-label"), "PRIVATE MIRROR · ZDR");
  });
});
