// Every tab of the side bar shows its screen from the top, at the default size, at 800×600 and at
// 720×600, never scrolling sideways; axe finds nothing serious on any of them in either theme;
// the Vault list keeps its place across an entry; terra labels are terra; action rows stay on
// one line. Each screen is photographed at each size (e2e/artifacts/walk-*.png).
import assert from "node:assert/strict";
import { test } from "node:test";
import { checkAxeThemes, click, textOf, type, waitFor } from "../harness.mjs";
import { PASSPHRASE, journey, seededHome } from "./app-support.mjs";

const TABS = ["today", "playground", "reflections", "patterns", "echoes", "legacy", "vault", "settings"];
const SIZES = [[1280, 820], [800, 600], [720, 600]];

const day = (n) => new Date(Date.UTC(2025, 0, 1 + n)).toISOString().slice(0, 10);
const entries = Array.from({ length: 40 }, (_, i) => ({
  id: `e-${i + 1}`,
  date: day(i),
  text: i % 3 === 0
    ? "A short line."
    : "The morning came in slowly, the way it does in late winter, and I sat with the coffee going cold. " +
      "I kept thinking about the letter I have not written, and about the garden, and about how much of a day " +
      "goes to waiting for the next one. Tomorrow I will write it. Or I will not, and that will be an answer too.",
  mood: 1 + (i % 5),
  tags: i % 2 ? ["rest", "threshold"] : [],
}));
const reflections = [
  {
    id: "r-river-1", date: "2025-02-01", entryText: "",
    reflection: { _kind: "river", quote: { id: "q-1", text: "The river does not hurry.", author: "Anonymous" } },
  },
  {
    id: "r-1", date: "2025-02-02", entryText: entries[39].text,
    reflection: { _kind: "mirror", _entryId: "e-40", what_i_hear: ["waiting"], pattern: "p", tension: "t", question: "What is the letter for?", reflection: "r" },
  },
];

/** The screen's heading is inside the window and the page starts at its top. */
async function headingInView(driver, id) {
  const where = await driver.executeScript(
    `const h = document.querySelector('[data-testid="screen-${id}"] h1');
     if (!h) return null;
     const r = h.getBoundingClientRect();
     return { top: r.top, bottom: r.bottom, height: innerHeight, scrollY: Math.round(scrollY) };`,
  );
  assert.ok(where, `${id} has a heading`);
  assert.equal(where.scrollY, 0, `${id} opens at the top`);
  assert.ok(where.top >= 0 && where.bottom <= where.height, `${id} heading in view: ${JSON.stringify(where)}`);
}

const toBottom = (driver) => driver.executeScript("window.scrollTo(0, document.documentElement.scrollHeight)");

/** The middle heights of the buttons in a row: one value when they stand on one line. */
const rowTops = (driver, css) =>
  driver.executeScript(
    `return [...document.querySelectorAll(arguments[0])].map((b) => {
       const r = b.getBoundingClientRect();
       return Math.round((r.top + r.bottom) / 2);
     });`,
    css,
  );

test("every screen opens at its top, at both sizes, and looks as it should", { timeout: 600_000 }, async () => {
  const home = await seededHome(entries, reflections);
  await journey("app-tabs", { home }, async (app) => {
    const { driver } = app;
    await driver.manage().window().setRect({ width: 1280, height: 820 });
    await waitFor(driver, "@gate", 30_000);
    await driver.sleep(1000); // the gate fades in
    await app.screenshot("walk-1280x820-gate");
    await checkAxeThemes(driver, "the gate at 1280x820");
    await type(driver, "@gate-passphrase", PASSPHRASE, { timeoutMs: 30_000 });
    await click(driver, "@gate-submit");
    await waitFor(driver, "@screen-today", 30_000);

    for (const [w, h] of SIZES) {
      await driver.manage().window().setRect({ width: w, height: h });
      await driver.wait(async () => (await driver.executeScript("return innerWidth")) <= w, 5000);
      const shot = (name) => app.screenshot(`walk-${w}x${h}-${name}`);

      const labels = [];
      for (const id of TABS) {
        await toBottom(driver);
        await click(driver, `@tab-${id}`);
        await waitFor(driver, `@screen-${id}`);
        assert.equal(await (await waitFor(driver, `@tab-${id}`)).getAttribute("aria-current"), "page", id);
        await headingInView(driver, id);
        const sideways = await driver.executeScript("return document.documentElement.scrollWidth - innerWidth");
        assert.ok(sideways <= 0, `${id} scrolls ${sideways} px sideways at ${w}x${h}`);
        labels.push(await driver.executeScript(`return document.querySelector('[data-testid="tab-${id}"]').textContent`));
        await shot(id);
        await checkAxeThemes(driver, `${id} at ${w}x${h}`);
      }
      assert.deepEqual(labels, ["Today", "Playground", "Reflections", "Patterns", "Echoes", "Legacy", "Vault", "Settings"]);
      for (const [id, heading] of [["patterns", "Patterns"], ["echoes", "THE RIVER"], ["legacy", "Legacy"]]) {
        await click(driver, `@tab-${id}`);
        assert.equal(await textOf(driver, `[data-testid="screen-${id}"] h1`), heading);
      }
      // Below 900 px only the tab labels, "lock vault" and the foot give way; the brand stays.
      assert.equal(await (await waitFor(driver, ".brand-name")).isDisplayed(), true);

      // "open the playground" at the foot of Today lands on the Playground's heading.
      await click(driver, "@tab-today");
      await toBottom(driver);
      await click(driver, "@open-playground");
      await waitFor(driver, "@screen-playground");
      await headingInView(driver, "playground");
      await type(driver, "@playground-text", "Something to keep.");
      await shot("playground-draft");
      if (w === 1280) assert.equal(new Set(await rowTops(driver, '[data-testid="screen-playground"] .button-row .btn')).size, 1,
        "the Playground's buttons, clear included, stand on one line");

      // Terra labels are terra: the river item's label has the heading's accent colour.
      await click(driver, "@tab-reflections");
      const colours = await driver.executeScript(
        `const c = (el) => el && getComputedStyle(el).color;
         return [c(document.querySelector(".river-item .meta-label.terra")), c(document.querySelector(".heading em"))];`,
      );
      assert.ok(colours[0], "the river item has its label");
      assert.equal(colours[0], colours[1]);
      assert.equal(await textOf(driver, "@river-cite"), "Anonymous");

      // The Vault list keeps its place across an entry; the entry opens at its top.
      await click(driver, "@tab-vault");
      await driver.executeScript("window.scrollTo(0, 900)");
      await driver.sleep(300);
      const before = await driver.executeScript("return Math.round(scrollY)");
      const row = await driver.executeScript(
        `return [...document.querySelectorAll('[data-testid="vault-row"]')]
           .find((r) => r.getBoundingClientRect().top > 40 && r.getBoundingClientRect().bottom < innerHeight)?.dataset.id`,
      );
      await click(driver, `[data-testid="vault-row"][data-id="${row}"]`);
      await waitFor(driver, "@screen-entry");
      await headingInView(driver, "entry");
      await shot("entry");
      await checkAxeThemes(driver, `the entry view at ${w}x${h}`);
      if (w === 1280) assert.equal(new Set(await rowTops(driver, '[data-testid="screen-entry"] .button-row .btn')).size, 1,
        "the entry view's actions stand on one line");
      await click(driver, "@entry-back");
      await waitFor(driver, "@screen-vault");
      await driver.wait(async () => (await driver.executeScript("return Math.round(scrollY)")) === before, 5000,
        "the Vault list came back to its place");
      await shot("vault-scrolled");

      // The reading screens open at their top too.
      await click(driver, "@tab-vault");
      await click(driver, '[data-testid="vault-row"][data-id="e-40"]');
      await toBottom(driver);
      await click(driver, "@entry-mirror");
      await waitFor(driver, "@screen-mirror");
      await headingInView(driver, "mirror");
      await waitFor(driver, "@mirror-layout", 30_000);
      await shot("mirror");
      await checkAxeThemes(driver, `a mirror reading at ${w}x${h}`);

      // The find bar leaves the quick-lock reachable.
      await driver.executeScript("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', ctrlKey: true }))");
      await type(driver, "@find-input", "letter");
      await shot("find");
      await checkAxeThemes(driver, `the find bar at ${w}x${h}`);
      const covered = await driver.executeScript(
        `const b = document.querySelector('[data-testid="quick-lock"]').getBoundingClientRect();
         const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
         return !hit || !hit.closest('[data-testid="quick-lock"]');`,
      );
      assert.equal(covered, false, "the quick-lock is not under the find bar");
      await click(driver, "@find-close");
    }
    assert.equal(await textOf(driver, "@privacy-label"), "PRIVATE MIRROR · ZDR");
    await click(driver, "@quick-lock");
    await waitFor(driver, "@gate");
    await driver.sleep(1000);
    await app.screenshot("walk-800x600-gate");
  });
});
