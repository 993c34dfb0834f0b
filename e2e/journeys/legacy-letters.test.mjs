// Legacy: a written capsule and a spoken one (recorded from the mock microphone), the queue's
// groups, release now and cancel; then a wipe whose capsule cannot be cancelled pauses.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { click, invoke, startApp, step, waitFor } from "../harness.mjs";
import { all, clickId, createVault, el, eventually, waitText } from "./journal-support.mjs";
import { recordingServices, screenshotsAtBothSizes, texts } from "./echoes-support.mjs";

let services;
const shared = { app: null };

before(async () => {
  services = await recordingServices();
  shared.app = await startApp({ devServices: false, env: services.env });
  await createVault(shared.app.driver);
}, { timeout: 120_000 });

after(async () => {
  await shared.app?.stop();
  await services?.stop();
});

const dayKey = (d) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
const inDays = (n) => {
  const d = new Date();
  d.setDate(d.getDate() + n);
  return dayKey(d);
};

// A controlled input takes its value through the native setter and an input event.
async function setValue(driver, id, value) {
  await el(driver, id);
  await driver.executeScript(
    `const el = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value").set.call(el, arguments[1]);
     el.dispatchEvent(new Event("input", { bubbles: true }));`,
    `[data-testid="${id}"]`,
    value,
  );
}

async function recipient(driver, name, email) {
  await setValue(driver, "recipient-name", name);
  await setValue(driver, "recipient-email", email);
}

const groupCount = async (driver, group) =>
  (await driver.findElements({ css: `[data-testid="group-${group}"] [data-testid="letter-card"]` })).length;

// Painted pixels of a canvas, read from the page: screenshots under Xvfb can lag behind it.
const inked = (driver, id) =>
  driver.executeScript(
    `const c = document.querySelector(arguments[0]);
     if (!c) return 0;
     const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
     let n = 0;
     for (let i = 3; i < d.length; i += 4) if (d[i]) n++;
     return n;`,
    `[data-testid="${id}"]`,
  );

const queue = async (driver) => JSON.parse((await invoke(driver, "legacy_queue_load")).value);

test("legacy: a written and a spoken capsule, grouped, released and cancelled", { timeout: 300_000 }, (t) =>
  step(t, shared.app, async (app) => {
    const { driver } = app;
    await clickId(driver, "tab-legacy");
    await el(driver, "legacy-empty");

    // A written letter, due in 30 days.
    await clickId(driver, "legacy-compose");
    await el(driver, "letter-composer");
    await clickId(driver, "composer-capsule");
    await waitText(driver, "composer-error", "the letter has no body.");
    await setValue(driver, "composer-text", "Dear Ada,\nthe river is high this spring.");
    await recipient(driver, "Ada", "ada@example.org");
    await setValue(driver, "rule-date-input", inDays(30));
    await waitText(driver, "composer-days", /^4 weeks$/i);
    await screenshotsAtBothSizes(app, "legacy-composer-write");
    await clickId(driver, "composer-capsule");
    await eventually(async () => (await all(driver, "letter-composer")).length === 0, "the composer closes");
    await eventually(async () => (await groupCount(driver, "soon")) === 1, "the letter is due within 90 days");

    // A spoken letter, held until released.
    await clickId(driver, "legacy-compose");
    await clickId(driver, "composer-speak");
    await clickId(driver, "rec-begin");
    // A fresh HOME makes GStreamer build its plugin registry before the first device opens.
    await clickId(driver, "rec-start", 120_000);
    await el(driver, "rec-elapsed");
    await eventually(async () => (await inked(driver, "rec-live")) > 0, "the live level line is drawn");
    await new Promise((r) => setTimeout(r, 3500));
    await clickId(driver, "rec-stop");
    await el(driver, "rec-wave", 15_000);
    await eventually(async () => (await inked(driver, "rec-wave")) > 0, "the take's waveform is drawn");
    await screenshotsAtBothSizes(app, "legacy-composer-speak");
    await clickId(driver, "rec-use");
    const ready = await waitText(driver, "composer-take", /^· voice letter ready \(\d+:\d\d\)$/);
    const [, minutes, seconds] = ready.match(/(\d+):(\d\d)/);
    assert.ok(Number(minutes) * 60 + Number(seconds) >= 3, `at least three seconds: ${ready}`);
    await recipient(driver, "", "kin@example.org");
    await clickId(driver, "rule-manual");
    await clickId(driver, "composer-capsule");
    await eventually(async () => (await all(driver, "letter-composer")).length === 0, "the composer closes", 60_000);
    await eventually(async () => (await groupCount(driver, "held")) === 1, "the voice letter is held");

    const stored = services.read().capsules;
    assert.equal(stored.length, 2);
    const voice = stored.find((c) => c.media_type === "audio");
    assert.ok(voice, "the server holds an audio capsule");
    assert.match(voice.media_mime, /^audio\/mp4/); // the type the recorder reported once started
    assert.ok(voice.duration_seconds >= 3, `duration ${voice.duration_seconds}`);
    assert.equal(voice.release_date, null);
    assert.equal(voice.sender_label, "Veyra");
    assert.ok(voice.ciphertext_b64.length > 1000, "a recording, not an empty file");

    assert.match((await texts(driver, "legacy-count"))[0], /^2 letters queued$/i);
    const rules = await texts(driver, "letter-rule");
    assert.ok(rules.includes("held — release manually"), rules.join(" | "));
    await screenshotsAtBothSizes(app, "legacy-queue");

    // Release now: the held letter is dated today and joins the next 90 days.
    await clickId(driver, "letter-release");
    await eventually(async () => (await groupCount(driver, "soon")) === 2, "released letters are due now");
    assert.equal(await groupCount(driver, "held"), 0);
    const released = (await queue(driver)).find((l) => l.composeMode === "audio");
    assert.equal(released.status, "queued");
    assert.equal(released.releaseDate, inDays(0));

    // Cancel the voice letter: gone here and on the server.
    await driver
      .findElement({ css: `[data-letter-id="${released.id}"] [data-testid="letter-cancel"]` })
      .click();
    await waitText(driver, "cancel-dialog", /The delivery server holds this letter and its key until its release; cancelling asks it to delete both\./);
    await clickId(driver, "cancel-yes");
    await eventually(async () => (await groupCount(driver, "soon")) === 1, "one letter left");
    await eventually(
      () => services.read().capsules.find((c) => c.id === released.serverId)?.cancelled === true,
      "the server's copy is cancelled",
    );
    assert.equal((await queue(driver)).length, 1);
  }));

test("wipe: a capsule that cannot be cancelled pauses the wipe and leaves the vault", { timeout: 180_000 }, (t) =>
  step(t, shared.app, async (app) => {
    const { driver, home } = app;
    const pending = (await queue(driver)).filter((l) => l.mode === "capsule");
    assert.equal(pending.length, 1);
    await services.control({ fail: "cancel", status: 503, count: 10 });

    await clickId(driver, "tab-settings");
    await click(driver, "@wipe-vault");
    await waitFor(driver, "@wipe-dialog", 15_000);
    // The choice about capsules appears once the dialog has counted the queue.
    await waitFor(driver, "@wipe-letters", 30_000);
    await click(driver, "@wipe-cancel-capsules", 30_000);
    const notice = await waitText(driver, "notice", /^Wipe paused: 1 scheduled letter\(s\) couldn't be cancelled/, 30_000);
    assert.ok(notice.includes(`• ada@example.org (release ${inDays(30)})`), notice);
    await driver.executeScript("window.scrollTo(0, 0)");
    await app.screenshot("legacy-wipe-paused-1280x820");

    assert.ok(fs.existsSync(path.join(home, "Veyra", "vault.json")));
    assert.deepEqual(await invoke(driver, "vault_exists"), { ok: true, value: true });
    assert.equal((await queue(driver)).length, 1, "the letter queue is untouched");
    assert.equal(services.read().capsules.find((c) => c.id === pending[0].serverId)?.cancelled, false);
    await clickId(driver, "notice-dismiss");
  }));
