// Todos and goals survive a lock; the Vault's search, tag filter and multi-delete reach the vault.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { all, clickId, createVault, el, eventually, lockAndUnlock, png, seedVault, textsOf, unlock, waitText, journey } from "./journal-support.mjs";
import { Key } from "selenium-webdriver";
import { checkAxe } from "../harness.mjs";

test("todos and goals survive lock and unlock", { timeout: 180_000 }, () =>
  journey("journal-lists", {}, async ({ driver }) => {
    await createVault(driver);
    await (await el(driver, "todos-input")).sendKeys("  water the fig  ", Key.ENTER);
    await (await el(driver, "todos-input")).sendKeys("call the bank", Key.ENTER);
    await (await el(driver, "goals-input")).sendKeys("finish the book", Key.ENTER);
    await eventually(async () => (await all(driver, "todos-item")).length === 2, "two todos");
    await (await all(driver, "todos-item"))[0].click();
    await el(driver, "clear-completed");

    await lockAndUnlock(driver);
    await eventually(async () => (await all(driver, "todos-item")).length === 2, "todos back after unlock");
    const rows = await all(driver, "todos-item");
    assert.deepEqual(await textsOf(driver, "todos-item").then((t) => t.map((s) => s.replace(/×$/, "").trim())), ["water the fig", "call the bank"]);
    assert.equal(await rows[0].getAttribute("data-done"), "true");
    assert.equal(await rows[1].getAttribute("data-done"), "false");
    assert.equal((await all(driver, "goals-item")).length, 1);

    await clickId(driver, "clear-completed");
    await eventually(async () => (await all(driver, "todos-item")).length === 1, "done todo cleared");
    await lockAndUnlock(driver);
    await eventually(async () => (await all(driver, "todos-item")).length === 1, "cleared list kept");
  }));

test("search, tag filter and multi-delete", { timeout: 180_000 }, async () => {
  const entry = (id, date, text, tags) => ({ id, date, text, mood: 3, tags });
  const home = await seedVault([
    { ...entry("e-1", "2025-03-01", "The grief came back with the rain.", ["grief"]), photos: [png(40, 30, [200, 120, 40])] },
    entry("e-2", "2025-03-02", "Grief, and then a long walk by the river.", ["grief", "body"]),
    entry("e-3", "2025-03-03", "Work went well; the draft is nearly done.", ["work"]),
    entry("e-4", "2025-03-04", "A quiet morning, nothing to report.", []),
    entry("e-5", "2025-03-05", "Dinner with my sister. We laughed about grief.", ["family"]),
  ]);
  await journey("journal-search-delete", { home }, async ({ driver, screenshot }) => {
    const shots = async (name) => {
      for (const [width, height] of [[1280, 820], [800, 600]]) {
        await driver.manage().window().setRect({ width, height });
        await screenshot(`${name}-${width}x${height}`);
      }
      await driver.manage().window().setRect({ width: 1280, height: 820 });
    };
    await unlock(driver);
    await clickId(driver, "tab-vault");
    const ids = async () => Promise.all((await all(driver, "vault-row")).map((r) => r.getAttribute("data-id")));
    await eventually(async () => (await ids()).length === 5, "five rows");
    assert.deepEqual(await ids(), ["e-5", "e-4", "e-3", "e-2", "e-1"]);

    // The search's grammar: a tag and a phrase, the count following, the words marked.
    const setSearch = (value) => driver.executeScript(
      `const i = document.querySelector('[data-testid="vault-search"]');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(i, arguments[0]);
       i.dispatchEvent(new Event("input", { bubbles: true }));`, value);
    await setSearch('tag:grief "THE RAIN"');
    await eventually(async () => (await ids()).join() === "e-1", "a tag and a phrase");
    await waitText(driver, "vault-count", "1 of 5 entries");
    await shots("vault-search-grammar");
    assert.deepEqual(await driver.executeScript(
      "return [...document.querySelectorAll('[data-testid=\"vault-row\"] mark')].map((m) => m.textContent)"), ["the rain"]);
    await setSearch("grief -tag:grief");
    await eventually(async () => (await ids()).join() === "e-5", "a word without a tag");
    await setSearch("");
    // Tag chips combine: every chosen tag must be on the entry.
    await clickId(driver, "vault-tag-grief");
    await eventually(async () => (await ids()).join() === "e-2,e-1", "one tag");
    await clickId(driver, "vault-tag-body");
    await eventually(async () => (await ids()).join() === "e-2", "two tags together");
    await clickId(driver, "vault-tag-all");
    await eventually(async () => (await ids()).length === 5, "all again");

    // The month view: back to March 2025, a day's click lists that day.
    await clickId(driver, "vault-calendar");
    for (let i = 0; i < 60 && (await textsOf(driver, "calendar-month"))[0]?.toLowerCase() !== "march 2025"; i++)
      await clickId(driver, "calendar-prev");
    await waitText(driver, "calendar-month", /^march 2025$/i);
    await shots("vault-month");
    await driver.findElement({ css: '[data-testid="calendar-day"][data-day="2025-03-02"]' }).click();
    await eventually(async () => (await ids()).join() === "e-2", "that day's entry");
    // The days by the keyboard: the chosen day keeps Tab, keys move it, Enter lists the day reached.
    const focusedDay = () => driver.executeScript("return document.activeElement?.dataset.day ?? null");
    const keys = async (...k) => driver.actions().sendKeys(...k).perform();
    assert.equal(await focusedDay(), "2025-03-02");
    await keys(Key.ARROW_RIGHT, Key.ARROW_RIGHT);
    await eventually(async () => (await focusedDay()) === "2025-03-04", "two days on by the arrows");
    await keys(Key.PAGE_UP);
    await waitText(driver, "calendar-month", /^february 2025$/i);
    assert.equal(await focusedDay(), "2025-02-04");
    await keys(Key.PAGE_DOWN, Key.HOME);
    await eventually(async () => (await focusedDay()) === "2025-03-03", "back, and the week's Monday");
    await keys(Key.ENTER);
    await eventually(async () => (await ids()).join() === "e-3", "the day reached by the keys, listed");
    assert.deepEqual(await driver.executeScript(
      "return [...document.querySelectorAll('[role=\"grid\"] [aria-selected=\"true\"] [data-day]')].map((b) => b.dataset.day)"), ["2025-03-03"]);
    await checkAxe(driver, "the month view's grid");
    await setSearch("");
    await clickId(driver, "vault-calendar");
    await eventually(async () => (await ids()).length === 5, "all again");

    await (await el(driver, "vault-search")).sendKeys("GRIEF");
    await eventually(async () => (await ids()).join() === "e-5,e-2,e-1", "search narrows");
    await clickId(driver, "vault-tag-grief");
    await eventually(async () => (await ids()).join() === "e-2,e-1", "tag narrows the search");

    await clickId(driver, "vault-select");
    await clickId(driver, "select-all-visible");
    await waitText(driver, "selected-count", "2");
    await clickId(driver, "delete-selected");
    await clickId(driver, "delete-selected");
    await eventually(async () => (await all(driver, "selection-bar")).length === 0, "selection mode ends");
    await el(driver, "vault-empty");
    // Gone to the trash, and back with undo.
    await el(driver, "undo-notice");
    assert.equal(await driver.executeScript(
      "return document.querySelector('[data-testid=\"undo-notice\"]').textContent.replace(/\\s+/g, ' ').trim()"), "deleted · undo");
    await clickId(driver, "undo");
    await eventually(async () => (await ids()).join() === "e-2,e-1", "undo brings them back");
    await clickId(driver, "vault-select");
    await clickId(driver, "select-all-visible");
    await clickId(driver, "delete-selected");
    await clickId(driver, "delete-selected");
    await el(driver, "vault-empty");

    const search = await el(driver, "vault-search");
    await search.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
    await clickId(driver, "vault-tag-all");
    await eventually(async () => (await ids()).join() === "e-5,e-4,e-3", "the others stay");

    await lockAndUnlock(driver);
    await clickId(driver, "tab-vault");
    await eventually(async () => (await ids()).join() === "e-5,e-4,e-3", "deletions reached the vault");

    // They wait in the trash: one comes back from there.
    await clickId(driver, "vault-trash");
    await eventually(async () => (await all(driver, "trash-row")).length === 2, "two in the trash");
    await shots("vault-trash");
    const restore = await driver.findElement({ css: '[data-testid="trash-row"][data-id="e-2"] [data-testid="trash-restore"]' });
    await restore.click();
    await eventually(async () => (await all(driver, "trash-row")).length === 1, "one left in the trash");
    await clickId(driver, "vault-trash");
    await eventually(async () => (await ids()).join() === "e-5,e-4,e-3,e-2", "restored from the trash");

    // The other is deleted forever, and its photo with it.
    const photos = join(home, "Veyra", "attachments");
    const photoFiles = () => (existsSync(photos) ? readdirSync(photos).filter((n) => n.endsWith(".vrj")) : []);
    assert.equal(photoFiles().length, 2, "the trashed entry keeps its photo and thumbnail");
    await clickId(driver, "vault-trash");
    await eventually(async () => (await all(driver, "trash-row")).length === 1, "e-1 in the trash");
    await clickId(driver, "trash-delete");
    await clickId(driver, "trash-delete");
    await eventually(async () => (await all(driver, "trash-row")).length === 0, "the trash is empty");
    await eventually(async () => photoFiles().length === 0, "the photo went with it");
  });
});
