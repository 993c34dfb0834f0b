// Settings in the real window: the intelligence card against the dev model proxy, imports through
// the file picker, and the wipe dialog's letters.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { artifactsDir, By, click, invoke, screenshot, takeScreenshot, textOf, type, waitFor, waitGone } from "../harness.mjs";
import { PASSPHRASE, journey, seededHome } from "./app-support.mjs";
import { docx, mailbox, writeFixture } from "./settings-support.mjs";
import { Key } from "selenium-webdriver";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function openSettings(driver) {
  await type(driver, "@gate-passphrase", PASSPHRASE, { timeoutMs: 30_000 });
  await click(driver, "@gate-submit");
  await click(driver, "@tab-settings", 30_000);
  await waitFor(driver, "@screen-settings");
}

async function eventually(fn, message, timeoutMs = 20_000) {
  const until = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await fn().catch((e) => e);
    if (last === true) return;
    if (Date.now() > until) throw new Error(`${message} (last: ${last})`);
    await sleep(200);
  }
}

/**
 * Screenshots at both window sizes the app supports, with `focus` scrolled into view. Frames
 * come about once a second under Xvfb, so each size gets time to paint.
 */
async function shots(driver, name, focus) {
  for (const [w, h] of [[1280, 820], [800, 600]]) {
    await driver.manage().window().setRect({ width: w, height: h });
    if (focus) {
      await driver.executeScript(
        `document.querySelector('[data-testid="${focus}"]')?.scrollIntoView({ block: "center" })`,
      );
    }
    await sleep(2500);
    // The first capture after a resize can still hold the old frame.
    await takeScreenshot(driver);
    await sleep(1000);
    await screenshot(driver, `${name}-${w}x${h}`);
  }
  await driver.manage().window().setRect({ width: 1280, height: 820 });
}

/** Hands a file to the hidden picker, as choosing it in the file chooser does. */
async function pick(driver, file) {
  const input = await driver.findElement(By.css('[data-testid="import-picker"]'));
  await input.sendKeys(file);
}

test("own key, back to the free tier, and the allowance at its limit", { timeout: 240_000 }, async () => {
  const home = await seededHome([{ id: "e-1", date: "2025-05-03", text: "A quiet day." }]);
  await journey("settings-intelligence", { home }, async ({ driver, services }) => {
    await openSettings(driver);
    const host = new URL(services.vars.VEYRA_API_PROXY).host;
    await eventually(
      async () => (await textOf(driver, "@proxy-line")).includes(`Reflections route through ${host}.`),
      "the proxy line names the proxy's host",
    );
    await eventually(
      async () => /^\d+ of \d+ reflections used in the current window\.$/.test(await textOf(driver, "@proxy-usage")),
      "the proxy line shows the allowance",
    );
    await shots(driver, "settings-proxy");

    await click(driver, "@key-open");
    const input = await waitFor(driver, "@key-input");
    assert.equal(await input.getAttribute("type"), "password");
    assert.equal(await input.getAttribute("spellcheck"), "false");
    await click(driver, "@key-save");
    assert.equal(await textOf(driver, "@key-error"), "paste a key first.");
    await type(driver, "@key-input", "sk-ant-e2e-0000");
    await shots(driver, "settings-key-editor", "key-input");
    await click(driver, "@key-save");
    await waitFor(driver, "@own-key-line", 15_000);
    assert.match(await textOf(driver, "@own-key-line"), /Your own key\. Direct connection to Anthropic\./);
    assert.equal((await invoke(driver, "intelligence_status")).value.mode, "vault_key");

    await click(driver, "@key-switch-back");
    await waitFor(driver, "@proxy-line", 15_000);
    await services.control({ used: 5, limit: 5 });
    await click(driver, "@tab-today");
    await click(driver, "@tab-settings");
    await eventually(
      async () =>
        /^5 of 5 reflections used in the current window — limit reached, resets in ~\d+(d \d+)?h\.$/.test(
          await textOf(driver, "@proxy-usage"),
        ),
      "the proxy line says the limit is reached",
    );
    assert.match(await textOf(driver, "@proxy-limit"), /limit reached, resets in ~/);
    await shots(driver, "settings-limit", "proxy-usage");
  });
});

test("Fully Local Mirror: the stand-in's model, a test, then a mirror that reaches only it; Local Only sends nothing", { timeout: 240_000 }, async () => {
  const home = await seededHome([{ id: "e-1", date: "2025-05-03", text: "A quiet day." }]);
  await journey("settings-local-model", { home }, async ({ driver, services }) => {
    await openSettings(driver);
    await click(driver, "@privacy-future");
    await waitFor(driver, "@local-card");
    assert.equal(
      await textOf(driver, "@local-line"),
      "Readings are made by the model on this machine. Nothing is sent anywhere else.",
    );
    // The stand-in listens where the probe does not look; its address is given by hand.
    await eventually(async () => !(await textOf(driver, "@local-note")).startsWith("looking"), "the probe answers");
    // The field is the page's own state: select what the probe put there and type over it.
    const field = await waitFor(driver, "@local-url");
    const probed = (await field.getAttribute("value")) ?? "";
    await field.sendKeys(Key.END, ...Array(probed.length).fill(Key.BACK_SPACE), services.url, Key.ENTER);
    await eventually(
      async () => (await (await waitFor(driver, "@local-model")).getAttribute("value")) === "veyra-stand-in",
      "the stand-in's model is picked from its list",
    );
    await click(driver, "@local-test");
    await eventually(
      async () => /^answered in (\d+ ms|\d+\.\d s)\.$/.test(await textOf(driver, "@local-test-result")),
      "the test reading shows its time",
      60_000,
    );
    await shots(driver, "settings-local-card", "local-card");
    await click(driver, "@local-use");
    await waitGone(driver, "@local-card", 15_000);
    assert.equal(await textOf(driver, "@privacy-label"), "FULLY LOCAL · ON-DEVICE");
    const route = (await invoke(driver, "intelligence_route")).value;
    assert.deepEqual(route, { route: "local", local_url: services.url, local_model: "veyra-stand-in" });
    await waitFor(driver, "@local-status-line", 15_000);
    assert.equal((await driver.findElements(By.css('[data-testid="proxy-line"]'))).length, 0);
    assert.equal((await driver.findElements(By.css('[data-testid="proxy-usage"]'))).length, 0);

    const before = await services.state();
    await click(driver, "@tab-playground");
    await type(driver, "@playground-text", "The kettle sang while I wrote to Ana about the move.");
    await click(driver, "@playground-mirror");
    await waitFor(driver, "@mirror-layout", 60_000);
    const after = await services.state();
    assert.equal(after.local.readings_served, before.local.readings_served + 1);
    assert.equal(after.readings_served, before.readings_served, "nothing went through the proxy");
    assert.equal(after.last_reading.route, "local");
    assert.match(after.last_reading.message, /The kettle sang while I wrote to Ana/);
    // Of the readings' two doors, only the local one was knocked on.
    const readingPaths = after.requests
      .map((r) => r.path)
      .filter((p) => p === "/v1/messages" || p === "/v1/chat/completions");
    assert.equal(readingPaths.filter((p) => p === "/v1/messages").length, 0);

    // Local Only: the readings are off in the window and in the backend.
    await click(driver, "@tab-settings");
    await click(driver, "@privacy-local");
    await eventually(async () => (await textOf(driver, "@privacy-label")) === "LOCAL ONLY", "the label follows");
    await waitFor(driver, "@off-status-line", 15_000);
    await click(driver, "@tab-playground");
    await type(driver, "@playground-text", "Nothing of this leaves.");
    assert.equal(await (await waitFor(driver, "@playground-mirror")).isEnabled(), false);
    assert.equal(await textOf(driver, "@readings-off"), "readings are off — Local Only");
    await shots(driver, "playground-readings-off", "readings-off");
    const refused = await invoke(driver, "mirror_reflect", { passage: "Nothing of this leaves." });
    assert.equal(refused.ok, false);
    assert.equal(refused.kind, "args");
    const last = await services.state();
    assert.equal(last.local.readings_served, after.local.readings_served);
    assert.equal(last.readings_served, after.readings_served);
  });
});

test("import a DOCX, a dated .txt, an .mbox and a Day One .zip through the picker; undo one; a PDF in disguise is refused", { timeout: 300_000 }, async () => {
  const home = await seededHome([{ id: "e-1", date: "2025-05-03", text: "Already here." }]);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "veyra-import-e2e-"));
  try {
    const docxFile = writeFixture(
      dir,
      "old diary.docx",
      docx(["2021-04-01", "The first spring entry, written long ago.", "2021-04-09", "Rain again &amp; a long walk."]),
    );
    // A word processor's plain text: a byte-order mark, one paragraph a line, weekday-first days.
    const diaryFile = writeFixture(
      dir,
      "diary.txt",
      "\uFEFFA notebook I kept that spring.\nFriday, 5 March 2021\nRain all morning.\n" +
        "Sat 6 Mar 2021\nMarket, too many lemons.\nSunday, March 7, 2021\nQuiet.\n",
    );
    const mailFile = writeFixture(dir, "letters.mbox", mailbox(3));
    const dayOne = path.join(dir, "Day One export.zip");
    fs.copyFileSync(path.join(import.meta.dirname, "..", "..", "tests", "data", "dayone-export.zip"), dayOne);
    const fakePdf = writeFixture(dir, "scan.txt", "%PDF-1.4\n%âãÏÓ\n1 0 obj\n<< /Type /Catalog >>\nendobj\n");
    const saved = async (driver, count, what) =>
      eventually(
        async () => (await textOf(driver, "@import-progress-text")) === `${count} entries went into your vault.`,
        `the ${what} import reports its count once every entry is saved`,
      );

    await journey("settings-import", { home, devServices: false }, async ({ driver }) => {
      await openSettings(driver);

      await pick(driver, docxFile);
      await waitFor(driver, "@import-confirm", 30_000);
      assert.equal(await textOf(driver, "@import-confirm-heading"), "Import 2 entries?");
      assert.equal(await textOf(driver, "@import-from"), "From old diary.docx · DOCX.");
      assert.equal(await textOf(driver, "@import-span"), "Spanning 2021-04-01 → 2021-04-09 (2 distinct dates)");
      await shots(driver, "settings-import-confirm");
      await click(driver, "@import-confirm-go");
      await saved(driver, 2, "DOCX");
      await click(driver, "@import-progress-dismiss");

      // The .txt goes through the backend's segmentation: three days and the text above them.
      await pick(driver, diaryFile);
      await waitFor(driver, "@import-confirm", 30_000);
      assert.equal(await textOf(driver, "@import-confirm-heading"), "Import 4 entries?");
      assert.equal(await textOf(driver, "@import-from"), "From diary.txt · TEXT.");
      assert.match(await textOf(driver, "@import-warnings"), /tagged “undated”/);
      await click(driver, "@import-confirm-go");
      await saved(driver, 4, "text");
      await click(driver, "@import-progress-dismiss");

      await pick(driver, mailFile);
      await waitFor(driver, "@import-confirm", 30_000);
      assert.equal(await textOf(driver, "@import-confirm-heading"), "Import 3 entries?");
      assert.equal(await textOf(driver, "@import-from"), "From letters.mbox · MAIL.");
      assert.equal(await textOf(driver, "@import-span"), "Spanning 2019-01-01 → 2019-01-03 (3 distinct dates)");
      await click(driver, "@import-confirm-go");
      await saved(driver, 3, "mailbox");
      await shots(driver, "settings-import-done");
      await click(driver, "@import-progress-dismiss");

      // The same mailbox again: the confirmation says so and nothing is saved twice.
      await pick(driver, mailFile);
      await waitFor(driver, "@import-already", 30_000);
      await click(driver, "@import-confirm-go");
      await eventually(
        async () => (await textOf(driver, "@import-progress-text")).startsWith("0 entries went into your vault."),
        "the second import saves nothing",
      );
      await click(driver, "@import-progress-dismiss");

      await pick(driver, dayOne);
      await waitFor(driver, "@import-confirm", 30_000);
      assert.equal(await textOf(driver, "@import-confirm-heading"), "Import 3 entries?");
      assert.equal(await textOf(driver, "@import-from"), "From Day One export.zip · ZIP.");
      await click(driver, "@import-confirm-go");
      await saved(driver, 3, "Day One");
      // Its two photos came in with their entry, sealed in the vault.
      const walk = (await invoke(driver, "entry_load_all")).value.find((e) => e.text.startsWith("Late walk by the water."));
      assert.equal(walk?.attachments?.length, 2, "the Day One entry brings its two photos");
      assert.ok(!walk.text.includes("[photo]"));

      // Taken back from the panel: exactly the three Day One entries go.
      await click(driver, "@import-undo");
      await eventually(
        async () => (await textOf(driver, "@import-progress-text")) === "Taken back: 3 entries went to the trash.",
        "the panel says the import was taken back",
      );
      await click(driver, "@import-progress-dismiss");

      // And one taken back from Settings after its panel is gone: the .txt.
      const batches = await driver.findElements(By.css('[data-testid="import-batch"]'));
      assert.deepEqual(
        (await Promise.all(batches.map((b) => b.getText()))).map((t) => t.replace(/\s+/g, " ").toLowerCase()),
        ["letters.mbox · 3 entries undo this import", "diary.txt · 4 entries undo this import", "old diary.docx · 2 entries undo this import"],
      );
      await batches[1].findElement(By.css('[data-testid="import-batch-undo"]')).click();
      await eventually(
        async () => (await driver.findElements(By.css('[data-testid="import-batch"]'))).length === 2,
        "the undone import leaves the list",
      );

      const stored = (await invoke(driver, "entry_load_all")).value;
      assert.equal(stored.length, 6);
      assert.ok(stored.some((e) => e.text === "Rain again & a long walk." && e.date === "2021-04-09"));
      assert.ok(stored.some((e) => e.text.startsWith("Note 2\n\nLetter 2:") && e.date === "2019-01-03"));
      assert.ok(!stored.some((e) => e.date === "2021-03-05" || e.tags.includes("undated")));
      const trashed = (await invoke(driver, "trash_list")).value;
      assert.equal(trashed.length, 7);

      await click(driver, "@tab-vault");
      await eventually(
        async () => (await textOf(driver, "@entry-count")) === "6 ENTRIES",
        "the top bar counts the imported entries",
      );
      const vaultText = await textOf(driver, "@screen-vault");
      assert.match(vaultText, /6 entries/);
      assert.match(vaultText, /APR 9\s*2021/);

      await click(driver, "@tab-settings");
      await pick(driver, fakePdf);
      await waitFor(driver, "@import-paused", 30_000);
      assert.equal(
        await textOf(driver, "@import-message"),
        "This file looks like a PDF. Rename it to end in .pdf and try again.",
      );
      await shots(driver, "settings-import-paused");
      await click(driver, "@import-paused-dismiss");
      await waitGone(driver, "@import-paused");
    });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("the wipe dialog counts drafts and a pending capsule", { timeout: 180_000 }, async () => {
  const home = await seededHome([{ id: "e-1", date: "2025-05-03", text: "Keep me." }]);
  await journey("settings-wipe-letters", { home, devServices: false }, async ({ driver }) => {
    await openSettings(driver);
    const queue = [
      { id: "lt-1", mode: "draft", status: "draft", recipients: [{ name: "A", email: "a@example.org" }] },
      { id: "lt-2", mode: "draft", status: "queued", recipients: [] },
      {
        id: "lt-3", mode: "capsule", status: "scheduled", serverId: "cap-1",
        recipients: [{ name: "B", email: "b@example.org" }], releaseDate: "2040-01-01",
      },
      { id: "lt-4", mode: "capsule", status: "delivered", serverId: "cap-0" },
    ];
    assert.equal((await invoke(driver, "legacy_queue_save", { json: JSON.stringify(queue) })).ok, true);
    await click(driver, "@wipe-vault");
    await waitFor(driver, "@wipe-letters", 15_000);
    const letters = await textOf(driver, "@wipe-letters");
    assert.match(letters, /2 drafts live only in this vault\./);
    assert.match(letters, /1 time capsule lives on the legacy server\. It can keep going on its own/);
    assert.match(letters, /lose the IDs needed to manage these capsules, so this is your last chance to choose\./);
    await waitFor(driver, "@wipe-keep-capsules");
    await waitFor(driver, "@wipe-cancel-capsules");
    await shots(driver, "settings-wipe-dialog");
    await click(driver, "@wipe-dismiss");
    await waitGone(driver, "@wipe-dialog");
    assert.equal((await invoke(driver, "entry_load_all")).value.length, 1);
  });
});

export { artifactsDir };
