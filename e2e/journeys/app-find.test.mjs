// The find bar: Ctrl-F opens it only in the open journal; Enter searches, "no match" shows
// when nothing is found, Escape closes and keeps the query.
import assert from "node:assert/strict";
import { test } from "node:test";
import { Key } from "selenium-webdriver";
import { click, textOf, type, waitFor, waitGone } from "../harness.mjs";
import { PASSPHRASE, journey, seededHome } from "./app-support.mjs";

const ctrlF = (driver) => driver.actions().keyDown(Key.CONTROL).sendKeys("f").keyUp(Key.CONTROL).perform();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test("find on page", { timeout: 180_000 }, async () => {
  const home = await seededHome();
  await journey("app-find", { devServices: false, home }, async ({ driver }) => {
    const field = await waitFor(driver, "@gate-passphrase", 30_000);
    await field.click();
    await ctrlF(driver);
    await sleep(300);
    assert.equal((await driver.findElements({ css: '[data-testid="find-bar"]' })).length, 0, "no find bar on the gate");

    await type(driver, "@gate-passphrase", PASSPHRASE);
    await click(driver, "@gate-submit");
    await click(driver, "@tab-settings", 30_000);
    await waitFor(driver, "@screen-settings");

    await ctrlF(driver);
    const input = await waitFor(driver, "@find-input");
    assert.equal(await driver.executeScript("return document.activeElement?.dataset.testid"), "find-input");
    await input.sendKeys("zebra-quillwort-nowhere", Key.ENTER);
    await waitFor(driver, "@find-no-match");
    assert.equal(await textOf(driver, "@find-no-match"), "no match");

    // Typing removes the mark; a word on the page finds matches.
    await input.clear();
    await input.sendKeys("permanently");
    await waitGone(driver, "@find-no-match");
    await input.sendKeys(Key.ENTER);
    await sleep(500);
    assert.equal((await driver.findElements({ css: '[data-testid="find-no-match"]' })).length, 0);
    await click(driver, "@find-next");
    await click(driver, "@find-prev");
    await sleep(300);
    assert.equal((await driver.findElements({ css: '[data-testid="find-no-match"]' })).length, 0);

    await (await waitFor(driver, "@find-input")).sendKeys(Key.ESCAPE);
    await waitGone(driver, "@find-bar");
    assert.equal(await driver.executeScript("return String(window.getSelection())"), "");

    await ctrlF(driver);
    assert.equal(await (await waitFor(driver, "@find-input")).getAttribute("value"), "permanently");
    await click(driver, "@find-close");
    await waitGone(driver, "@find-bar");
  });
});
