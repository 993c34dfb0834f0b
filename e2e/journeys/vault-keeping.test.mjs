// Export through the folder chooser, a passphrase change, a backup restored, and "on this day".
// Under --automation the native folder chooser cannot be driven by WebDriver; the shell answers
// it with VEYRA_TEST_CHOOSE_FOLDER instead, so the test names the folder there.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { checkAxeThemes, click, invoke, textOf, type, waitFor, waitGone } from "../harness.mjs";
import { PASSPHRASE, journey, seededHome } from "./app-support.mjs";
import { resize } from "./echoes-support.mjs";

const pad = (n) => String(n).padStart(2, "0");
const dayKey = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

async function unlock(driver, passphrase = PASSPHRASE) {
  await type(driver, "@gate-passphrase", passphrase, { timeoutMs: 30_000 });
  await click(driver, "@gate-submit");
  await waitFor(driver, "@screen-today", 30_000);
}

async function eventually(check, message, timeout = 15_000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(message);
    await new Promise((r) => setTimeout(r, 150));
  }
}

// The day's backup follows an unlock on its own; its names once it is there.
async function dailyBackup(driver) {
  let names = [];
  await eventually(async () => {
    const r = await invoke(driver, "vault_backups");
    names = r.ok ? r.value : [];
    return names.length === 1;
  }, "no daily backup after unlock");
  return names;
}

test("export: a warning once, then the chosen folder gets the journal", { timeout: 240_000 }, async () => {
  const home = await seededHome([
    { id: "e-1", date: "2024-03-02", text: "The kettle and the rain.", mood: 2, tags: ["home"] },
    { id: "e-2", date: "2025-01-09", text: "A long walk.\n\nThen soup.", mood: 4 },
  ]);
  const out = fs.mkdtempSync(path.join(os.tmpdir(), "veyra-export-"));
  try {
    await journey("vault-keeping-export", { devServices: false, home, env: { VEYRA_TEST_CHOOSE_FOLDER: out } }, async (app) => {
      const { driver } = app;
      await unlock(driver);
      await click(driver, "@tab-settings");
      await click(driver, "@export-open");
      assert.match(await textOf(driver, "@export-warning"), /not encrypted/);
      await app.screenshot("vault-keeping-export-warning");
      await checkAxeThemes(driver, "the export dialog's warning");
      await click(driver, "@export-acknowledge");
      await click(driver, "@export-format-json");
      await click(driver, "@export-choose");
      await eventually(async () => (await textOf(driver, "@export-dir")) === out, "the chosen folder never showed");
      await click(driver, "@export-run");
      await eventually(async () => /2 files|1 file/.test(await textOf(driver, "@export-done").catch(() => "")), "no result line");
      const doc = JSON.parse(fs.readFileSync(path.join(out, "veyra-journal.json"), "utf8"));
      assert.deepEqual(doc.entries.map((e) => [e.date, e.text, e.mood]), [
        ["2024-03-02", "The kettle and the rain.", 2],
        ["2025-01-09", "A long walk.\n\nThen soup.", 4],
      ]);
      // The same export again would overwrite: refused, the file stays.
      await click(driver, "@export-run");
      await eventually(async () => /already holds/.test(await textOf(driver, "@export-error")), "overwrite was not refused");
      await click(driver, "@export-close");

      // The warning was said once; Markdown goes in as one file per entry.
      await click(driver, "@export-open");
      await waitFor(driver, "@export-format-markdown");
      assert.equal((await driver.findElements({ css: '[data-testid="export-warning"]' })).length, 0);
      await click(driver, "@export-choose");
      await click(driver, "@export-run");
      await eventually(async () => /2 files/.test(await textOf(driver, "@export-done").catch(() => "")), "markdown export did not finish");
      const md = fs.readFileSync(path.join(out, "2024-03-02_e-1.md"), "utf8");
      assert.match(md, /^---\ndate: "2024-03-02"\nmood: 2\ntags: \["home"\]/);
      assert.match(md, /The kettle and the rain\.\n$/);
      await app.screenshot("vault-keeping-export-done");
    });
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});

test("change the passphrase, lock, and only the new one opens", { timeout: 240_000 }, async () => {
  const home = await seededHome([{ id: "e-1", date: "2025-02-01", text: "Still here.", mood: 3 }]);
  await journey("vault-keeping-passphrase", { devServices: false, home }, async (app) => {
    const { driver } = app;
    await unlock(driver);
    await click(driver, "@tab-settings");
    await type(driver, "@passphrase-current", "not it at all");
    await type(driver, "@passphrase-next", "a new line to remember 9");
    await type(driver, "@passphrase-again", "a new line to remember 9");
    await click(driver, "@passphrase-change");
    await eventually(async () => (await textOf(driver, "@passphrase-error")) === "that is not the current passphrase.", "wrong current accepted");
    await type(driver, "@passphrase-current", PASSPHRASE);
    await type(driver, "@passphrase-again", "a new line to remember");
    await click(driver, "@passphrase-change");
    await eventually(async () => (await textOf(driver, "@passphrase-error")) === "the two passphrases don't match.", "mismatch accepted");
    await type(driver, "@passphrase-again", "a new line to remember 9");
    await click(driver, "@passphrase-change");
    await waitFor(driver, "@passphrase-done", 30_000);
    for (const [w, h] of [[1280, 820], [800, 600]]) {
      await resize(driver, w, h);
      await driver.executeScript(
        "document.querySelector('[data-testid=\"passphrase-done\"]').scrollIntoView({ block: 'end' })",
      );
      await app.screenshot(`vault-keeping-passphrase-${w}x${h}`);
    }
    await resize(driver, 1280, 820);

    await click(driver, "@lock");
    await type(driver, "@gate-passphrase", PASSPHRASE);
    await click(driver, "@gate-submit");
    await eventually(async () => (await textOf(driver, "@gate-error")) === "Wrong passphrase.", "the old passphrase still opened", 30_000);
    await unlock(driver, "a new line to remember 9");
    assert.equal(await textOf(driver, "@entry-count"), "1 ENTRY");
  });
});

test("restore a backup: the current vault is kept first, then the vault locks", { timeout: 240_000 }, async () => {
  const home = await seededHome([{ id: "e-1", date: "2025-04-04", text: "Before everything.", mood: 3 }]);
  await journey("vault-keeping-restore", { devServices: false, home }, async (app) => {
    const { driver } = app;
    await unlock(driver);
    await dailyBackup(driver);
    assert.deepEqual(await invoke(driver, "vault_backup_daily"), { ok: true, value: null }, "once a day");
    const later = { id: "e-2", date: "2025-04-05", text: "After the backup.", mood: 3, tags: [], metrics: null };
    assert.equal((await invoke(driver, "entry_save", { entry: later })).ok, true);

    await click(driver, "@tab-settings");
    await waitFor(driver, "@backup-item");
    await click(driver, "@backup-restore");
    await click(driver, "@restore-confirm");
    await waitFor(driver, "@gate", 30_000);
    await waitGone(driver, "@app-open");
    await unlock(driver);
    assert.equal(await textOf(driver, "@entry-count"), "1 ENTRY");
    const listed = await invoke(driver, "entry_load_all");
    assert.deepEqual(listed.value.map((e) => e.text), ["Before everything."]);
    const after = await invoke(driver, "vault_backups");
    assert.equal(after.value.length, 2);
    assert.match(after.value[0], /before-restore\.vbak$/);
  });
});

test("restore from the gate: an archive chosen anywhere, opened with the passphrase of its day", { timeout: 240_000 }, async () => {
  const home = await seededHome([{ id: "e-1", date: "2025-04-04", text: "Before everything.", mood: 3 }]);
  const chosen = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "veyra-usb-")), "journal.vbak");
  await journey("vault-keeping-gate-restore", { devServices: false, home, env: { VEYRA_TEST_CHOOSE_FILE: chosen } }, async (app) => {
    const { driver } = app;
    await unlock(driver);
    const names = await dailyBackup(driver);
    fs.copyFileSync(path.join(home, "Veyra-backups", names[0]), chosen);
    const later = { id: "e-2", date: "2025-04-05", text: "After the backup.", mood: 3, tags: [], metrics: null };
    assert.equal((await invoke(driver, "entry_save", { entry: later })).ok, true);
    await click(driver, "@lock");
    await waitFor(driver, "@gate", 30_000);
    await click(driver, "@gate-restore");
    await eventually(async () => /opens with the passphrase that was in force/.test(await textOf(driver, "@gate-error")),
      "the gate did not say how the restored vault opens");
    assert.match(await textOf(driver, "@gate-error"), /kept as a backup beside it/);
    await unlock(driver);
    const listed = await invoke(driver, "entry_load_all");
    assert.deepEqual(listed.value.map((e) => e.text), ["Before everything."]);
  });
});

test("on this day: earlier years of today's date, newest first, each opening its entry", { timeout: 240_000 }, async () => {
  const now = new Date();
  // Earlier years of today's month and day; on 29 February, earlier leap years.
  const monthDay = dayKey(now).slice(5);
  const leapDay = monthDay === "02-29";
  const back = (n) => `${now.getFullYear() - n}-${monthDay}`;
  const one = back(leapDay ? 4 : 1);
  const three = back(leapDay ? 8 : 3);
  const home = await seededHome([
    { id: "e-old", date: three, text: "Three winters back.\nsecond line", mood: 3 },
    { id: "e-new", date: one, text: "Last year, the same day.", mood: 4 },
    { id: "e-today", date: dayKey(now), text: "Today itself.", mood: 3 },
  ]);
  await journey("vault-keeping-on-this-day", { devServices: false, home }, async (app) => {
    const { driver } = app;
    await unlock(driver);
    await waitFor(driver, "@on-this-day");
    const rows = await driver.findElements({ css: '[data-testid="on-this-day-item"]' });
    const texts = await Promise.all(rows.map((r) => r.getAttribute("textContent")));
    assert.deepEqual(texts, [`${one.slice(0, 4)}Last year, the same day.`, `${three.slice(0, 4)}Three winters back.`]);
    await driver.executeScript("arguments[0].scrollIntoView({block: 'center'})", rows[1]);
    await app.screenshot("vault-keeping-on-this-day");
    await rows[1].click();
    await eventually(async () => /Three winters back\./.test(await driver.findElement({ css: "main" }).getText()), "the entry view did not open");
  });
});
