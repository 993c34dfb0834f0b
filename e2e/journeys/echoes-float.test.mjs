// The float dialog: the anonymised preview is exactly what reaches the echo server; with the
// server down the fragment waits in the vault's outbox and the dialog still answers.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { checkAxeThemes, startApp, step } from "../harness.mjs";
import { all, clickId, el, eventually, seedVault, unlock, waitText } from "./journal-support.mjs";
import { recordingServices, screenshotsAtBothSizes, texts } from "./echoes-support.mjs";

const PASSAGE =
  "Anna and I walked along the Vltava in 2019 and she told me she was leaving Prague. " +
  "I said nothing for a long time. Today I still hear the water.";

let services;
let home;
const shared = { app: null };

before(async () => {
  home = await seedVault([{ id: "e-1", date: "2025-03-04", text: PASSAGE, mood: 3, tags: ["love"] }]);
  services = await recordingServices();
  shared.app = await startApp({ home, devServices: false, env: services.env });
  await unlock(shared.app.driver);
}, { timeout: 120_000 });

after(async () => {
  await shared.app?.stop();
  await services?.stop();
  if (home) fs.rmSync(home, { recursive: true, force: true });
});

async function openFloat(driver, shown = "float-essence") {
  await clickId(driver, "tab-vault");
  await clickId(driver, "vault-row");
  await clickId(driver, "entry-float");
  await el(driver, shown, 60_000);
}

test("float: the echo server receives exactly the anonymised preview", { timeout: 180_000 }, (t) =>
  step(t, shared.app, async (app) => {
    const { driver } = app;
    // A reading that stalls is stopped: the dialog is ready to ask again, quietly, passage kept.
    await services.control({ fail: "float", with: "slow", delay_ms: 30_000 });
    await openFloat(driver, "float-stop");
    await app.screenshot("echoes-float-running");
    await checkAxeThemes(driver, "float dialog reading");
    await clickId(driver, "float-stop");
    await waitText(driver, "float-stopped", /^the reading was stopped\.\s*try again$/i, 5000);
    await app.screenshot("echoes-float-stopped");
    await checkAxeThemes(driver, "float dialog stopped");
    assert.equal((await all(driver, "float-error")).length, 0);
    const passage = await driver.executeScript("return document.querySelector('.fl-passage').innerText");
    assert.equal(passage.trim(), PASSAGE);
    await clickId(driver, "float-retry");
    await el(driver, "float-essence", 60_000);

    const essence = (await texts(driver, "float-essence"))[0].replace(/^"|"$/g, "");
    await clickId(driver, "float-preview-toggle");
    // A click that lands while the dialog still settles can miss the toggle: press it again while
    // it still offers the preview.
    const full = await eventually(async () => {
      const shown = (await texts(driver, "float-full"))[0];
      if (!shown && /^preview/.test((await texts(driver, "float-preview-toggle"))[0] ?? "")) {
        await clickId(driver, "float-preview-toggle");
      }
      return shown;
    }, "the longer version shows");
    await waitText(driver, "float-preview-toggle", /^hide preview$/);
    assert.ok((await all(driver, "float-redaction")).length > 0);
    await clickId(driver, "float-publish-full");
    await waitText(driver, "float-send", /^send essence \+ full$/i);
    await screenshotsAtBothSizes(app, "echoes-float");

    await clickId(driver, "float-send");
    await waitText(driver, "float-sent", "sent to Echoes. it will surface anonymously.");
    await eventually(async () => (await all(driver, "float-dialog")).length === 0, "the dialog closes after the sent line");

    const echoes = services.read().echoes;
    assert.equal(echoes.length, 1);
    assert.equal(echoes[0].fragment, essence);
    // The stored full text keeps its line breaks; the page shows it with them.
    assert.equal(echoes[0].full.trim(), full.trim());
    assert.notEqual(echoes[0].full, PASSAGE, "the passage itself never left");
  }));

test("float: with the echo server down the fragment waits in the outbox", { timeout: 180_000 }, (t) =>
  step(t, shared.app, async (app) => {
    const { driver } = app;
    await openFloat(driver);
    const essence = (await texts(driver, "float-essence"))[0].replace(/^"|"$/g, "");
    await services.stop(); // the reading is on screen; now nothing answers
    await clickId(driver, "float-send");
    // The user is told it was kept, not that it was sent.
    await waitText(
      driver,
      "float-kept",
      "the echo server could not be reached, so nothing was published. the fragment is kept, sealed, in this vault's outbox.",
      15_000,
    );
    assert.equal((await all(driver, "float-sent")).length, 0);

    const vault = path.join(home, "Veyra");
    const plain = path.join(vault, "pending_floats.jsonl");
    const sealed = path.join(vault, "pending_floats.vrj");
    await eventually(() => fs.existsSync(plain) || fs.existsSync(sealed), "an outbox appears in the vault");
    if (fs.existsSync(sealed)) {
      // Kept sealed like the other side stores: present, and not readable as the fragment.
      assert.ok(!fs.readFileSync(sealed).includes(Buffer.from(essence)));
    } else {
      const lines = fs.readFileSync(plain, "utf8").trim().split("\n").map((l) => JSON.parse(l));
      assert.deepEqual(Object.keys(lines.at(-1)), ["essence", "full", "queued_at"]);
      assert.equal(lines.at(-1).essence, essence);
      assert.equal(lines.at(-1).full, null);
    }
  }));
