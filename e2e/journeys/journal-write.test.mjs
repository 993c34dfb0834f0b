// Write in the Playground, save, find the entry in the Vault, mirror it, keep the reading and
// find it among the Reflections; and a failed reading that says what happened in plain words, its
// text behind "details", and "try again". A draft and the text size (Ctrl + / 0) outlive a killed
// window; at 150 % on 1280×820 every main screen keeps to the window's width.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Key } from "selenium-webdriver";
import { appPid, invoke, startApp } from "../harness.mjs";
import { PASSPHRASE, all, armFailure, clickId, createVault, el, eventually, png, seedVault, textsOf, unlock, waitText, journey } from "./journal-support.mjs";

const dayKey = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
const valueOf = async (driver, id) => (await el(driver, id)).getAttribute("value");
// A date field is set as a person's pick would set it: the value, then the input event.
// (Typing after a Ctrl chord here keeps Control held, so texts that replace others are set too.)
const setValue = (driver, id, value) =>
  driver.executeScript(
    `const i = document.querySelector('[data-testid="' + arguments[0] + '"]');
     Object.getOwnPropertyDescriptor(Object.getPrototypeOf(i), "value").set.call(i, arguments[1]);
     i.dispatchEvent(new Event("input", { bubbles: true }));`, id, value);
const stored = async (driver) => (await invoke(driver, "entry_load_all")).value;

// Whether the page shows an image that has loaded (decoded, with pixels).
const loadedImage = (driver, id) =>
  driver.executeScript(
    `const i = document.querySelector('[data-testid="' + arguments[0] + '"] img, img[data-testid="' + arguments[0] + '"]');
     return !!i && i.complete && i.naturalWidth > 0 ? i.getAttribute("src") : null;`, id);

test("write, save, open in the vault, mirror, keep, see it among the reflections", { timeout: 180_000 }, () =>
  journey("journal-write", {}, async ({ driver }) => {
    await createVault(driver);
    // Written and saved in the narrowest window: the side bar is icons, the words keep 60 % of
    // the width, and nothing scrolls sideways.
    await driver.manage().window().setRect({ width: 720, height: 600 });
    await eventually(async () => (await driver.executeScript("return innerWidth")) === 720, "the window narrows to 720");
    await clickId(driver, "tab-playground");
    const text = "The kettle sang while I read my mother's letter again. I am learning to let the old grief rest.";
    await (await el(driver, "playground-text")).sendKeys(text);
    await clickId(driver, "tag-grief");
    await clickId(driver, "mood-2");
    const layout = await driver.executeScript(`const t = document.querySelector('[data-testid="playground-text"]');
      return { share: t.getBoundingClientRect().width / innerWidth, sideways: document.documentElement.scrollWidth - innerWidth };`);
    assert.ok(layout.share >= 0.6, `the writing area is ${Math.round(layout.share * 100)} % of the window`);
    assert.ok(layout.sideways <= 0, `the page scrolls ${layout.sideways} px sideways`);
    await clickId(driver, "playground-save");
    await eventually(async () => ((await textsOf(driver, "playground-save"))[0] ?? "").toLowerCase().includes("saved"), "save shows saved");
    await waitText(driver, "playground-subline", /Saved to today's vault/);
    await driver.manage().window().setRect({ width: 1280, height: 820 });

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

test("a failed reading says what happened, shows its text on request, and waits for try again", { timeout: 180_000 }, async () => {
  const home = await seedVault([{ id: "e-1", date: "2025-03-04", text: "I dreamt of a corridor with a door half open.", mood: 3, tags: ["dream"] }]);
  await journey("journal-failed-reading", { home }, async ({ driver, env }) => {
    await unlock(driver);
    await clickId(driver, "tab-vault");
    await clickId(driver, "vault-row");
    await armFailure(env, { fail: "mirror", with: "status", status: 500, count: 1 });
    await clickId(driver, "entry-mirror");
    // Plain words first, the service that was asked, and the backend's text behind "details".
    await waitText(driver, "reading-failure", /^the reading service is having trouble — try again in a moment$/, 60_000);
    await waitText(driver, "reading-error", /through Veyra's proxy/i);
    await clickId(driver, "reading-error-text-details");
    await waitText(driver, "reading-error-text", /^echo: proxy 500 .*mirror failed on purpose/);
    assert.ok((await driver.findElements({ css: '[data-testid="reading-keep"]' })).length === 0);
    await clickId(driver, "reading-retry");
    await el(driver, "mirror-layout", 60_000);

    // In the Playground a failure shows the box without a retry button; pressing mirror again retries.
    await clickId(driver, "tab-playground");
    await (await el(driver, "playground-text")).sendKeys("A short passage about a door.");
    await armFailure(env, { fail: "dream", with: "status", status: 500, count: 1 });
    await clickId(driver, "playground-dream");
    await el(driver, "reading-failure", 60_000);
    assert.equal((await driver.findElements({ css: '[data-testid="reading-retry"]' })).length, 0);
    await clickId(driver, "playground-dream");
    await el(driver, "dream-layout", 60_000);
  });
});

test("edit an entry: the vault shows it changed on the same day; then a page for yesterday", { timeout: 180_000 }, async () => {
  const home = await seedVault([{ id: "e-1700000000000", date: "2025-03-04", text: "The first words, with a tpyo.", mood: 2, tags: ["rest"] }]);
  writeFileSync(join(home, "lake.png"), png(320, 200, [40, 90, 160]));
  await journey("journal-edit", { home, env: { VEYRA_TEST_CHOOSE_FILE: join(home, "lake.png") } }, async ({ driver, screenshot }) => {
    await unlock(driver);
    await clickId(driver, "tab-vault");
    await clickId(driver, "vault-row");
    await clickId(driver, "entry-edit");
    await el(driver, "screen-playground");
    assert.equal(await valueOf(driver, "playground-text"), "The first words, with a tpyo.");
    assert.equal(await valueOf(driver, "entry-date"), "2025-03-04");
    await waitText(driver, "playground-save", /^save changes$/i);
    await setValue(driver, "playground-text", "The first words, with the typo mended. #mended");
    await waitText(driver, "hashtag-preview", /^saving adds #mended$/i);
    for (const [width, height] of [[1280, 820], [800, 600]]) {
      await driver.manage().window().setRect({ width, height });
      await screenshot(`playground-edit-${width}x${height}`);
    }
    await driver.manage().window().setRect({ width: 1280, height: 820 });
    await clickId(driver, "playground-save");
    await eventually(async () => ((await textsOf(driver, "playground-save"))[0] ?? "").toLowerCase().includes("saved"), "save shows saved");

    await clickId(driver, "tab-vault");
    await waitText(driver, "vault-row", /typo mended/);
    assert.equal((await all(driver, "vault-row")).length, 1);
    const [entry] = await stored(driver);
    assert.deepEqual([entry.id, entry.date, entry.text, entry.mood, entry.tags],
      ["e-1700000000000", "2025-03-04", "The first words, with the typo mended. #mended", 2, ["rest", "mended"]]);

    // A new page for yesterday: the button says "save", and the entry is filed under that day.
    await clickId(driver, "tab-playground");
    await (await el(driver, "playground-text")).sendKeys(Key.chord(Key.CONTROL, Key.ENTER));
    await eventually(async () => (await valueOf(driver, "playground-text")) === "", "Ctrl+Enter saves and clears");
    await waitText(driver, "playground-save", /^save as today$/i);
    await setValue(driver, "playground-text", "Written a day late.");
    // A tag of one's own, typed, beside one the vault already uses.
    await (await el(driver, "tag-input")).sendKeys("late", Key.ENTER);
    await (await el(driver, "tag-input")).sendKeys("rest", Key.ENTER);
    await el(driver, "tag-late");
    const yesterday = dayKey(new Date(Date.now() - 86_400_000));
    await setValue(driver, "entry-date", yesterday);
    await waitText(driver, "playground-save", /^save$/i);
    await (await el(driver, "playground-text")).sendKeys(Key.chord(Key.CONTROL, "s"));
    await eventually(async () => (await stored(driver)).some((e) => e.date === yesterday && e.text === "Written a day late."), "filed under yesterday");
    assert.equal((await stored(driver)).length, 2);

    // A photo: chosen with the native chooser, saved with a new page, seen in the entry and full
    // size, gone from the page after lock, written beside the entry by an export.
    await clickId(driver, "playground-clear");
    await clickId(driver, "playground-clear");
    await setValue(driver, "playground-text", "The lake at dusk.");
    await clickId(driver, "playground-add-photo");
    await eventually(async () => (await all(driver, "photo-thumb")).length === 1, "the photo shows in the Playground");
    await eventually(async () => loadedImage(driver, "playground-photos"), "its thumbnail loads from the vault");
    await clickId(driver, "playground-save");
    let withPhoto;
    await eventually(async () => (withPhoto = (await stored(driver)).find((e) => e.text === "The lake at dusk."))?.attachments?.length === 1,
      "the entry names its photo");
    await clickId(driver, "tab-vault");
    await eventually(async () => (await all(driver, "row-photo-mark")).length === 1, "its row has the photo mark");
    await driver.executeScript(`document.querySelector('[data-testid="row-photo-mark"]').closest('[data-testid="vault-row"]').click()`);
    await waitText(driver, "entry-text", "The lake at dusk.");
    await eventually(async () => loadedImage(driver, "entry-photos"), "the entry view shows the thumbnail");
    for (const [width, height] of [[1280, 820], [800, 600]]) {
      await driver.manage().window().setRect({ width, height });
      await screenshot(`photo-entry-${width}x${height}`);
    }
    await clickId(driver, "photo-thumb");
    const full = await eventually(async () => loadedImage(driver, "photo-full"), "the photo opens full size");
    await screenshot("photo-full-800x600");
    await driver.manage().window().setRect({ width: 1280, height: 820 });
    assert.match(full, /^app:\/\/veyra\/photo\/[0-9a-f]{32}$/);
    await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await eventually(async () => (await all(driver, "photo-viewer")).length === 0, "Escape closes the photo");
    await clickId(driver, "lock");
    await el(driver, "gate-passphrase", 30_000);
    const left = await driver.executeScript(
      `return [...document.querySelectorAll("img")].map((i) => i.src).filter((s) => /photo|^data:|^blob:|^file:/.test(s))`);
    assert.deepEqual(left, [], "no photo is left in the page after lock");
    const served = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       fetch(arguments[0]).then((r) => done(r.status), () => done("refused"));`, full);
    assert.notEqual(served, 200, "a locked vault serves no photo");
    await unlock(driver);
    const out = join(home, "export-with-photo");
    const exported = await invoke(driver, "vault_export", { dir: out, format: "markdown" });
    assert.ok(exported.ok, exported.error);
    const names = readdirSync(out);
    const md = names.find((n) => n.endsWith(".md") && readFileSync(join(out, n), "utf8").includes("The lake at dusk."));
    const photo = names.find((n) => /\.photo-1\.png$/.test(n));
    assert.ok(md && photo, `the photo lies beside its entry: ${names}`);
    assert.ok(readFileSync(join(out, md), "utf8").includes(`![photo 1](${photo})`));
    assert.deepEqual(readFileSync(join(out, photo)), readFileSync(join(home, "lake.png")));

    assert.deepEqual((await stored(driver)).find((e) => e.date === yesterday).tags, ["late", "rest"]);

    // In the Vault the two tags combine: only the page that has both.
    await clickId(driver, "tab-vault");
    const rowIds = async () => Promise.all((await all(driver, "vault-row")).map((r) => r.getAttribute("data-id")));
    await clickId(driver, "vault-tag-rest");
    await eventually(async () => (await rowIds()).length === 2, "both pages carry rest");
    await clickId(driver, "vault-tag-late");
    await eventually(async () => (await rowIds()).length === 1, "only yesterday's carries both");
    // Retagged from its view: the tag goes.
    await clickId(driver, "vault-row");
    await clickId(driver, "entry-tag-late");
    await eventually(async () => (await stored(driver)).find((e) => e.date === yesterday).tags.join() === "rest", "retagged");
  });
});

// The text size as the page sees it: the view's zoom over the window's width.
const zoomSeen = (driver) => driver.executeScript("return Math.round((outerWidth / innerWidth) * 100)");
const zoomKept = (driver) => driver.executeScript("return JSON.parse(localStorage.getItem('vr-appearance') || '{}').zoom ?? null");
// Real key presses; the driver keeps Control held after a chord until its input state is released.
async function chord(driver, key) {
  await driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
  await driver.actions().clear();
}
const MAIN_TABS = ["today", "playground", "reflections", "patterns", "echoes", "legacy", "vault", "settings"];

test("a draft outlives the window: typed, the window killed, started again, unlocked, back; so does the text size, at which no screen spills sideways", { timeout: 180_000 }, async () => {
  const long = "The morning came in slowly, the way it does in late winter, and I sat with the coffee going cold. " +
    "I kept thinking about the letter I have not written, and about the garden, and about how much of a day goes to waiting.";
  // Two fuller pages for the screens at 150 %, older than the one the edit below opens.
  const home = await seedVault([
    { id: "e-1700000000000", date: "2024-11-02", text: "The page from November.", mood: 3, tags: [] },
    { id: "e-1", date: "2024-10-03", text: long, mood: 2, tags: ["rest", "threshold"] },
    { id: "e-2", date: "2024-10-04", text: `${long} Tomorrow I will write it.`, mood: 4, tags: ["letters"] },
  ]);
  const words = "Half a page about the move that I did not save.";
  const first = await startApp({ home });
  try {
    await first.driver.manage().window().setRect({ width: 1280, height: 820 });
    await unlock(first.driver);
    await clickId(first.driver, "tab-playground");
    // Ctrl + steps to 110, 125 and 150 %; a fourth press stays at 150 %.
    for (const key of ["=", "+", "=", "+"]) await chord(first.driver, key);
    await eventually(async () => (await zoomSeen(first.driver)) === 150, "the page is at 150 %");
    assert.equal(await zoomKept(first.driver), 150);
    await (await el(first.driver, "playground-text")).sendKeys(words);
    await eventually(() => existsSync(join(home, "Veyra", "draft.vrj")), "the draft is sealed a moment after typing");
    process.kill(appPid(first), "SIGKILL");
  } finally {
    await first.stop();
  }
  await journey("journal-draft-restart", { home }, async ({ driver, screenshot }) => {
    await driver.manage().window().setRect({ width: 1280, height: 820 });
    // The text size came back with the window, before the vault opened.
    const gate = await el(driver, "gate-passphrase", 30_000);
    await eventually(async () => (await zoomSeen(driver)) === 150, "the window starts at 150 %");
    // The driver's pointer does not follow the view's zoom (its clicks land at 1/1.5 of the
    // place), so while zoomed the journey opens by Enter and presses buttons from the page.
    await gate.sendKeys(PASSPHRASE, Key.ENTER);
    await el(driver, "screen-today", 30_000);
    const press = async (id) => driver.executeScript("arguments[0].click()", await el(driver, id));
    await press("tab-playground");
    await eventually(async () => (await valueOf(driver, "playground-text")) === words, "the draft is back");

    // At 150 % on 1280×820 every main screen still fits the window's width.
    for (const id of MAIN_TABS) {
      await press(`tab-${id}`);
      await el(driver, `screen-${id}`);
      await driver.sleep(150);
      // Nothing scrolls sideways, and nothing reaches past the page's right edge (clipped out of sight).
      const { scroll, over } = await driver.executeScript(
        `const edge = document.documentElement.clientWidth;
         const over = [...document.querySelectorAll("body *")].filter((e) => e.getBoundingClientRect().right > edge + 1);
         return { scroll: document.documentElement.scrollWidth - edge, over: over.slice(0, 3).map((e) => e.dataset.testid || String(e.className) || e.tagName) };`);
      await screenshot(`zoom-150-${id}`);
      assert.ok(scroll <= 0, `${id} scrolls ${scroll} px sideways at 150 %`);
      assert.deepEqual(over, [], `${id} at 150 %: these reach past the right edge`);
    }
    await chord(driver, "0");
    await eventually(async () => (await zoomSeen(driver)) === 100, "Ctrl 0 brings the page back to 100 %");
    assert.equal(await zoomKept(driver), 100);

    // Reflecting on a quote would replace it: the window asks first.
    await clickId(driver, "tab-echoes");
    await clickId(driver, "river-reflect");
    await waitText(driver, "replace-draft", /replace the draft you are writing\?/);
    await clickId(driver, "replace-keep");
    await eventually(async () => (await all(driver, "replace-draft")).length === 0, "the question goes");
    await clickId(driver, "tab-playground");
    assert.equal(await valueOf(driver, "playground-text"), words);
    await clickId(driver, "tab-echoes");
    await clickId(driver, "river-reflect");
    await clickId(driver, "replace-confirm");
    await el(driver, "screen-playground");
    const quoted = await valueOf(driver, "playground-text");
    assert.notEqual(quoted, words);

    // An edit would replace the quote being written on: the same question, the same answers.
    await (await el(driver, "playground-text")).sendKeys("and what it stirs");
    await clickId(driver, "tab-vault");
    await clickId(driver, "vault-row");
    await clickId(driver, "entry-edit");
    await waitText(driver, "replace-draft", /replace the draft you are writing\?/);
    await clickId(driver, "replace-keep");
    await eventually(async () => (await all(driver, "replace-draft")).length === 0, "the question goes");
    await el(driver, "entry-text");
    await clickId(driver, "tab-playground");
    assert.equal(await valueOf(driver, "playground-text"), `${quoted}and what it stirs`);
    await clickId(driver, "tab-vault");
    await clickId(driver, "vault-row");
    await clickId(driver, "entry-edit");
    await clickId(driver, "replace-confirm");
    await eventually(async () => (await valueOf(driver, "playground-text")) === "The page from November.", "the entry is open to edit");
  });
});
