// A five-minute voice letter (~3 MB of audio) sealed and sent to the capsule server, in the real
// window, the way the composer does it: the take's bytes to base64url, then
// legacy_capsule_store_audio. Beside it, a text capsule of one paragraph (the baseline), and the
// longest the page's thread was busy meanwhile (a timer loop's longest gap): the window must not
// freeze while the letter goes.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { startApp, waitFor } from "../e2e/harness.mjs";
import { LONGEST_TASK } from "./page-probe.mjs";

const repo = join(dirname(fileURLToPath(import.meta.url)), "..");
const PASSPHRASE = "bench passphrase 1";
const REPS = 5;
const AUDIO_BYTES = 3 * 1024 * 1024;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The composer's own encoder, built from ui/base/helpers.ts and put into the page.
const helpers = execFileSync(join(repo, "ui/node_modules/.bin/esbuild"), [join(repo, "ui/base/helpers.ts"), "--bundle", "--format=iife", "--global-name=__benchHelpers"], { encoding: "utf8" });

const SEND = `${LONGEST_TASK}
  const [bytes, done] = arguments;
  const toB64Url = window.__benchHelpers.bytesToBase64Url;
  (async () => {
    const audio = new Uint8Array(bytes);
    for (let i = 0; i < audio.length; i++) audio[i] = (i * 2654435761) >>> 24;
    const blob = new Blob([audio], { type: "audio/mp4" });
    await new Promise((r) => setTimeout(r, 50));
    const probe = longestTask();
    const id = "lt-" + Date.now() + "-" + Math.random().toString(36).slice(2, 8);
    const base = {
      id,
      recipients: [{ name: "Ada", email: "ada@example.org" }],
      release_date: "2031-01-01",
      sender_label: "a friend",
    };
    const t0 = performance.now();
    let reply, convert = 0, post = 0;
    if (bytes > 0) {
      const buf = new Uint8Array(await blob.arrayBuffer());
      const c0 = performance.now();
      const b64 = toB64Url(buf);
      convert = performance.now() - c0;
      await new Promise((r) => setTimeout(r, 0));
      const p0 = performance.now();
      const pending = window.__veyra__.invoke("legacy_capsule_store_audio", {
        payload: { ...base, audio_bytes_b64: b64, media_mime: "audio/mp4", duration_seconds: 300 },
      });
      post = performance.now() - p0;
      reply = await pending;
    } else {
      reply = await window.__veyra__.invoke("legacy_capsule_store", {
        payload: { ...base, text: "Dear Ada,\\nthe light on the water this morning made me think of you." },
      });
    }
    const took = performance.now() - t0;
    const longest = probe.stop();
    done({ took, longest, convert, post, id: reply && reply.id });
  })().catch((e) => done({ error: String(e && e.message || e) }));`;

// The vault is made by veyra-host, so the window only unlocks it.
const home = mkdtempSync(join(tmpdir(), "veyra-bench-voice-"));
const host = spawn(join(process.env.VEYRA_BUILD_DIR, "bin", "veyra-host"), [], { env: { ...process.env, HOME: home }, stdio: ["pipe", "ignore", "inherit"] });
host.stdin.end(JSON.stringify({ id: 1, cmd: "vault_unlock", args: { passphrase: PASSPHRASE } }) + "\n");
await new Promise((r) => host.on("close", r));
const app = await startApp({ home });
try {
  const { driver } = app;
  if (!app.services) throw new Error("veyra-dev-services is not built");
  await driver.manage().setTimeouts({ script: 120_000 });
  await (await waitFor(driver, '[data-testid="gate-passphrase"]', 30_000)).sendKeys(PASSPHRASE);
  await (await waitFor(driver, '[data-testid="gate-submit"]', 5_000)).click();
  await waitFor(driver, '[data-testid="screen-today"]', 120_000);
  await driver.executeScript(helpers + "\nwindow.__benchHelpers = __benchHelpers;");
  const run = async (bytes) => {
    const out = [];
    for (let i = 0; i < REPS; i++) {
      const r = await driver.executeAsyncScript(SEND, bytes);
      if (!r || r.error || !r.id) throw new Error("a capsule was not stored: " + JSON.stringify(r));
      out.push(r);
    }
    const m = (k) => median(out.map((r) => r[k]));
    return { took: m("took"), longest: m("longest"), convert: m("convert"), post: m("post") };
  };
  const text = await run(0);
  const voice = await run(AUDIO_BYTES);
  const ms = (x) => `${x.toFixed(0)} ms`;
  console.log(`voice letter of ${(AUDIO_BYTES / 1048576).toFixed(0)} MiB sealed and sent: ${ms(voice.took)}; a text capsule ${ms(text.took)} (baseline), ratio ${(voice.took / text.took).toFixed(1)}`);
  console.log(`  longest task on the page's thread meanwhile: ${ms(voice.longest)} (text capsule ${ms(text.longest)}); one frame is 16.7 ms`);
  console.log(`  of which in the page: base64 ${ms(voice.convert)}, handing the request to the bridge ${ms(voice.post)}`);
} finally {
  await app.stop();
  rmSync(home, { recursive: true, force: true });
}
