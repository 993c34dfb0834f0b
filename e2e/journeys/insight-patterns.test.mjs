// Patterns in the real window: a small journal read as a whole, every folding card, an etymology
// tooltip, and a voice reading through dev-services that goes on across a tab switch and is still
// there after lock and unlock.
// The model must see the fingerprint summary and nothing of the entries themselves.
import { test } from "node:test";
import assert from "node:assert/strict";
import { checkAxeThemes } from "../harness.mjs";
import { all, clickId, el, eventually, journey, lockAndUnlock, seedVault, textsOf, unlock, waitText } from "./journal-support.mjs";

const TEXTS = [
  "The river was loud this morning and I walked beside it for an hour. My heart felt light, almost too light to trust.",
  "I keep thinking about my mother and the garden she kept. Maybe I should plant something. I wonder why I waited so long.",
  "Grief came back in the evening, heavy as a stone. I cried in the kitchen and then I slept.",
  "We had dinner with friends and laughed until late. It felt like home, like being held.",
  "Work was hard. I made a list, fixed the broken shelf, and wrote three pages before the light went.",
  "I remember the sea in winter, the cold wind on my face. I want to go back there, I think.",
  "Quiet day. Rain on the window. I read, I rested, and I felt my breath slow down.",
  "Why do I always expect the worst? Perhaps because I learned it early. I should be gentler with myself.",
  "The first snow. The sky went dark at four and the street lamps came on one by one.",
  "I wrote a letter I will never send. Writing it helped; I understood something about the anger.",
  "Morning light on the kitchen table. Coffee, silence, and the hope that today will be kind.",
  "My hands ache from the cold. I still went out to the river and watched the birds on the water.",
];
// Dates across a year end, two entries sharing a day.
const DATES = [
  "2024-12-20", "2024-12-22", "2024-12-24", "2024-12-24", "2024-12-27", "2024-12-29",
  "2024-12-31", "2025-01-02", "2025-01-04", "2025-01-07", "2025-01-09", "2025-01-12",
];
const ENTRIES = TEXTS.map((text, i) => ({ id: `e-pat-${i}`, date: DATES[i], text, mood: 3, tags: [] }));

const SUMMARY_LINE = /^(STYLE ADJECTIVES|NEAREST AUTHOR NEIGHBORS|DOMINANT LEXICAL TERRITORIES \(top 5\)|MOST RECURRING WORDS \(top 12\)|PROFILE TENDENCIES|TOTAL WORDS WRITTEN): /;

async function size(driver, width, height) {
  await driver.manage().window().setRect({ width, height });
  await eventually(async () => (await driver.executeScript("return window.innerWidth")) <= width, `window at ${width}`);
}

async function scrollTo(driver, id) {
  await driver.executeScript(
    "document.querySelector(arguments[0]).scrollIntoView({ block: 'start' })", `[data-testid="${id}"]`);
  await new Promise((r) => setTimeout(r, 400));
}

test("Patterns: folding cards, an etymology, and a voice reading that survives lock", { timeout: 300_000 }, async () => {
  const home = await seedVault(ENTRIES);
  await journey("insight-patterns", { home }, async (app) => {
    const { driver, services } = app;
    await unlock(driver);
    await clickId(driver, "tab-patterns");
    await waitText(driver, "patterns-subline", "Inner weather over time. 12 entries · Dec 20, 2024 — Jan 12, 2025");
    await el(driver, "fingerprint-card");
    assert.equal((await all(driver, "writer-match")).length, 3);
    // The charts are drawn: Recharts has put its curves into the page, and the weeks' bars (one
    // path, a closed shape per week) stand on the chart's scale.
    await eventually(async () => (await driver.findElements({ css: '[data-testid="chart-weather"] .recharts-area-curve' })).length === 2, "weather curves drawn");
    await eventually(async () => {
      const bars = await driver.findElements({ css: '[data-testid="chart-rhythm"] path.week-bars' });
      return bars.length === 1 && ((await bars[0].getAttribute("d")).match(/Z/g) ?? []).length >= 3;
    }, "weekly bars drawn");
    await app.screenshot("insight-patterns-1280-top");
    // The bars' tooltip still names the week's words.
    await scrollTo(driver, "chart-rhythm");
    await driver.executeScript(`const w = document.querySelector('[data-testid="chart-rhythm"] .recharts-wrapper');
      const b = w.getBoundingClientRect();
      w.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: b.left + b.width * 0.6, clientY: b.top + b.height / 2 }));`);
    await eventually(async () => /^words : \d+$/.test(await driver.executeScript(
      `return document.querySelector('[data-testid="chart-rhythm"] .recharts-tooltip-item')?.textContent.trim() ?? ""`)), "the weeks' tooltip");
    await app.screenshot("insight-patterns-1280-weeks-tooltip");
    // The weeks run across a year end: the first week's label and the first of the new year carry
    // their year, the rest only the week.
    const ticks = await driver.executeScript(`return [...document.querySelectorAll('[data-testid="chart-rhythm"] text.recharts-xAxis')]
      .map((t) => t.textContent.trim())`);
    assert.match(ticks[0], /^2024 W\d\d$/, ticks.join(", "));
    assert.ok(ticks.some((t) => /^2025 W\d\d$/.test(t)), ticks.join(", "));
    assert.ok(ticks.slice(1).every((t) => /^(2025 )?W\d\d$/.test(t)), ticks.join(", "));
    await driver.executeScript(`document.querySelector('[data-testid="chart-rhythm"] .recharts-wrapper').dispatchEvent(new MouseEvent("mouseleave", { bubbles: true }));
      document.querySelector('[data-testid="patterns-subline"]').scrollIntoView({ block: "end" });`);

    for (const fold of ["fold-voice", "fold-feelings", "fold-terrain", "fold-signature"]) {
      await clickId(driver, `${fold}-toggle`);
      await eventually(async () => (await (await el(driver, `${fold}-toggle`)).getAttribute("aria-expanded")) === "true", `${fold} opens`);
    }
    assert.ok((await all(driver, "terrain-row")).length >= 3);
    await el(driver, "pronoun-bar");
    await el(driver, "thinking-sparkline");
    await checkAxeThemes(driver, "Patterns with every fold open at 1280x820");

    // Hover a cloud word that the table knows: its tooltip names the root and the count.
    await scrollTo(driver, "word-cloud");
    const river = await driver.findElement({ css: '[data-testid="etym-word"][data-word="river"]' });
    await driver.actions().move({ origin: river }).perform();
    const tip = await waitText(driver, "etym-tip", /^river\s+old french riviere\s+riverbank/i);
    assert.match(tip, /you have used this word 2 times\./);
    await checkAxeThemes(driver, "Patterns' etymology tooltip");
    await app.screenshot("insight-patterns-1280-tooltip");
    await driver.actions().move({ x: 5, y: 5 }).perform();
    await eventually(async () => (await all(driver, "etym-tip")).length === 0, "tooltip hides on leaving");

    // The voice reading through dev-services; the first one stalls and is stopped, leaving the
    // card ready and quiet.
    await scrollTo(driver, "fingerprint-card");
    await services.control({ fail: "voice", with: "slow", delay_ms: 30_000 });
    await clickId(driver, "voice-read");
    await el(driver, "voice-stop");
    await app.screenshot("insight-patterns-voice-running");
    await checkAxeThemes(driver, "Patterns voice reading running");
    await clickId(driver, "voice-stop");
    await eventually(async () => (await all(driver, "voice-stop")).length === 0, "stop takes the card back", 5000);
    assert.equal(await (await el(driver, "voice-read")).isEnabled(), true);
    assert.equal((await all(driver, "voice-error")).length, 0);
    assert.equal((await all(driver, "voice-text")).length, 0);
    // Asked again, the user leaves for the Vault and comes back while it runs: the card follows
    // the same request, with its "stop", and shows the answer when it lands.
    const asked = async () => (await services.state()).requests.filter((r) => r.method === "POST" && r.path === "/v1/messages").length;
    const before = await asked();
    await services.control({ fail: "voice", with: "slow", delay_ms: 4000 });
    await clickId(driver, "voice-read");
    await eventually(async () => (await asked()) === before + 1, "the reading is asked", 5000);
    await clickId(driver, "tab-vault");
    await el(driver, "screen-vault");
    await clickId(driver, "tab-patterns");
    await scrollTo(driver, "fingerprint-card");
    await el(driver, "voice-stop");
    assert.equal(await (await el(driver, "voice-read")).isEnabled(), false);
    const reading = await waitText(driver, "voice-text", /\S/, 30_000);
    assert.equal((await all(driver, "voice-stop")).length, 0);
    assert.equal(await asked(), before + 1, "one request for the one reading");
    await waitText(driver, "voice-status", /^reading cached locally$/i);
    await app.screenshot("insight-patterns-1280-fingerprint");

    const sent = (await services.state()).last_reading;
    assert.equal(sent.kind, "voice");
    const prefix = "Here is the structured profile.\n\n";
    assert.ok(sent.message.startsWith(prefix), "the request carries the voice prefix");
    const lines = sent.message.slice(prefix.length).split("\n");
    for (const line of lines) assert.match(line, SUMMARY_LINE);
    assert.match(lines.at(-1), /^TOTAL WORDS WRITTEN: \d+$/);
    assert.match(sent.message, /NEAREST AUTHOR NEIGHBORS: /);
    // Nothing of the entries beyond single recurring words: no run of four of their words.
    const message = sent.message.toLowerCase();
    for (const text of TEXTS) {
      const words = text.toLowerCase().match(/[a-z']+/g);
      for (let i = 0; i + 4 <= words.length; i++) {
        const run = words.slice(i, i + 4).join(" ");
        assert.ok(!message.includes(run), `the request holds entry text: "${run}"`);
      }
    }

    await lockAndUnlock(driver);
    await clickId(driver, "tab-patterns");
    await waitText(driver, "voice-text", reading);
    await waitText(driver, "voice-status", /^reading cached locally$/i);

    // The narrow window: nothing clipped or overlapping (looked at by eye; the checks guard width).
    await size(driver, 800, 600);
    // Charts follow the new width once their resize observers have run.
    await eventually(
      async () => (await driver.executeScript("return document.documentElement.scrollWidth - window.innerWidth")) <= 0,
      "the page scrolls sideways at 800 wide",
      10_000,
    ).catch(async (e) => {
      const wide = await driver.executeScript(`return [...document.querySelectorAll("body *")]
        .filter((n) => n.getBoundingClientRect().right > window.innerWidth + 1)
        .slice(0, 5).map((n) => n.className + " " + Math.round(n.getBoundingClientRect().right))`);
      throw new Error(`${e.message}: ${wide.join("; ")}`);
    });
    await driver.executeScript("window.scrollTo(0, 0)");
    await app.screenshot("insight-patterns-800-top");
    await scrollTo(driver, "fingerprint-card");
    await app.screenshot("insight-patterns-800-fingerprint");
    await checkAxeThemes(driver, "Patterns with its folds open at 800x600");
    await clickId(driver, "fold-terrain-toggle");
    await scrollTo(driver, "fold-terrain");
    await app.screenshot("insight-patterns-800-terrain");
    await size(driver, 1280, 820);
    assert.deepEqual(await textsOf(driver, "voice-text"), [reading]);
  });
});
