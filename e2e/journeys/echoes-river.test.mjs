// The river: pages by keys, keep a quotation and find it among the Reflections, come back to the
// same page, carry a quotation into the Playground; and the last page of the day.
import assert from "node:assert/strict";
import { test } from "node:test";
import { Key } from "selenium-webdriver";
import { all, clickId, createVault, el, eventually, journey, waitText } from "./journal-support.mjs";
import { screenshotsAtBothSizes, texts } from "./echoes-support.mjs";

const caption = async (driver) => ((await texts(driver, "river-caption"))[0] ?? "").toLowerCase();
const press = (driver, key, times = 1) => driver.actions().sendKeys(...Array(times).fill(key)).perform();

test("river: turn pages, keep a quotation, find it in Reflections, reflect on another", { timeout: 240_000 }, () =>
  journey("echoes-river", {}, async (app) => {
    const { driver } = app;
    await createVault(driver);
    await clickId(driver, "tab-echoes");
    await el(driver, "river-card");
    assert.equal(await caption(driver), "1 of 33");
    assert.equal((await all(driver, "river-card")).length, 3);
    assert.equal((await driver.findElement({ css: '[data-testid="river-prev"]' }).isEnabled()), false);
    await screenshotsAtBothSizes(app, "echoes-river");

    await press(driver, Key.ARROW_RIGHT);
    await eventually(async () => (await caption(driver)) === "2 of 33", "the right arrow turns to page 2");
    await press(driver, Key.ARROW_UP);
    await eventually(async () => (await caption(driver)) === "1 of 33", "the up arrow turns back");
    await press(driver, Key.ARROW_DOWN);
    await eventually(async () => (await caption(driver)) === "2 of 33", "the down arrow turns on");

    const card = (await all(driver, "river-card"))[0];
    const quoteId = await card.getAttribute("data-quote-id");
    const quoteText = (await texts(driver, "river-card"))[0].split("\n")[0].replace(/^“|”$/g, "");
    await (await card.findElement({ css: '[data-testid="river-save"]' })).click();
    await eventually(async () => (await all(driver, "river-saved")).length === 1, "the card shows it is saved");
    assert.equal((await texts(driver, "river-saved"))[0].toLowerCase(), "✓ saved");

    await clickId(driver, "tab-reflections");
    await eventually(async () => (await all(driver, "reflection-item")).length === 1, "one kept reflection");
    const kept = (await texts(driver, "reflection-item"))[0];
    assert.ok(kept.includes(quoteText), `the kept reflection shows the quotation: ${kept}`);

    // Same day: back on the page last shown, the kept card still marked.
    await clickId(driver, "tab-echoes");
    await el(driver, "river-card");
    assert.equal(await caption(driver), "2 of 33");
    const saved = await driver.findElement({ css: `[data-quote-id="${quoteId}"] [data-testid="river-saved"]` });
    assert.equal(await saved.isEnabled(), false);

    // The arrow keys leave a text field alone.
    await clickId(driver, "tab-playground");
    await (await el(driver, "playground-text")).sendKeys("left and right", Key.ARROW_LEFT, Key.ARROW_RIGHT);
    await clickId(driver, "tab-echoes");
    await el(driver, "river-card");
    assert.equal(await caption(driver), "2 of 33");

    await press(driver, Key.ARROW_RIGHT, 31);
    await eventually(async () => (await caption(driver)) === "today's river", "the last page");
    await waitText(driver, "river-closing", "this is today's river.\nit returns at midnight.");
    assert.equal(await driver.findElement({ css: '[data-testid="river-next"]' }).isEnabled(), false);
    await app.screenshot("echoes-river-last-page-1280x820");

    const first = (await texts(driver, "river-card"))[0].split("\n")[0].replace(/^“|”$/g, "");
    // The Playground holds words: "reflect" asks before it replaces them, and "keep writing" keeps them.
    await clickId(driver, "river-reflect");
    await el(driver, "replace-draft");
    await clickId(driver, "replace-keep");
    await el(driver, "river-card");
    await clickId(driver, "river-reflect");
    await clickId(driver, "replace-confirm");
    await el(driver, "screen-playground");
    const draft = await (await el(driver, "playground-text")).getAttribute("value");
    assert.ok(draft.startsWith(`"${first}"\n— `), `the draft starts with the quotation: ${JSON.stringify(draft)}`);
    assert.ok(draft.endsWith("\n\n"));
  }));
