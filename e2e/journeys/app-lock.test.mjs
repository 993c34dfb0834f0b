// The gate refuses a wrong passphrase, opens with the right one, and every lock closes the vault.
import assert from "node:assert/strict";
import { test } from "node:test";
import { appPid, click, invoke, textOf, type, waitFor, waitGone } from "../harness.mjs";
import fs from "node:fs";
import path from "node:path";
import { PASSPHRASE, hostAnswers, journey, seededHome } from "./app-support.mjs";
import { fillBuilt, invokeBuilt, memoryFinds, pageShows } from "./memory-support.mjs";

// Words that must not outlive a lock in the app's own process. Neither is ever typed or read
// through the driver (its messages pass through that process); see memory-support.mjs.
const MARKED_PASSPHRASE = "gate-mark Rw8qZ tide 41 Lq";
const MARKED_WORDS = "Lantern moths Kx3vQ over the 9 weirs";
const MARKED_KEY = "sk-marked-Vq7Lp2Zr9Tx4Mw8Kc";

test("lock, wrong passphrase, unlock", { timeout: 180_000 }, async () => {
  const home = await seededHome([{ id: "e-1", date: "2025-05-01", text: `The first warm evening. ${MARKED_WORDS}.`, mood: 4 }]);
  await journey("app-lock", { devServices: false, home }, async (app) => {
    const { driver } = app;
    await waitFor(driver, "@gate", 30_000);
    const submit = await waitFor(driver, "@gate-submit");
    assert.equal(await submit.isEnabled(), false, "an empty field cannot submit");

    await type(driver, "@gate-passphrase", "not the passphrase");
    await click(driver, "@gate-submit");
    await driver.wait(async () => (await textOf(driver, "@gate-error")) === "Wrong passphrase.", 15_000);
    assert.equal(await (await waitFor(driver, "@gate-passphrase")).getAttribute("value"), "not the passphrase");

    await type(driver, "@gate-passphrase", PASSPHRASE);
    await click(driver, "@gate-submit");
    await waitFor(driver, "@screen-today", 30_000);
    assert.equal(await textOf(driver, "@entry-count"), "1 ENTRY");

    // Side-bar lock from another tab lands on today after the next unlock.
    await click(driver, "@tab-settings");
    await waitFor(driver, "@screen-settings");
    await click(driver, "@lock");
    await waitFor(driver, "@gate");
    await waitGone(driver, "@app-open");
    assert.deepEqual(await invoke(driver, "vault_status"), { ok: true, value: false });
    assert.deepEqual(await invoke(driver, "entry_load_all"), { ok: false, error: "locked", kind: "locked" });

    await type(driver, "@gate-passphrase", PASSPHRASE);
    await click(driver, "@gate-submit");
    await waitFor(driver, "@screen-today", 30_000);

    // The top bar's quick lock and Settings' "lock now" close it too.
    await click(driver, "@quick-lock");
    await waitFor(driver, "@gate");
    await type(driver, "@gate-passphrase", PASSPHRASE);
    await click(driver, "@gate-submit");
    await click(driver, "@tab-settings", 30_000);
    await click(driver, "@settings-lock-now");
    await waitFor(driver, "@gate");
    assert.deepEqual(await invoke(driver, "vault_status"), { ok: true, value: false });

    // The wiping allocator is the window's own: the web view's processes start without its choices.
    const pid = appPid(app);
    const children = fs.readdirSync("/proc").filter((e) => /^\d+$/.test(e)).filter((e) => {
      try {
        const st = fs.readFileSync(`/proc/${e}/stat`, "utf8");
        return Number(st.slice(st.lastIndexOf(")") + 2).split(" ")[1]) === pid;
      } catch {
        return false;
      }
    });
    assert.ok(children.length >= 1, "the web view runs its own processes");
    for (const child of children) {
      const env = fs.readFileSync(`/proc/${child}/environ`, "utf8").split("\0");
      const ours = (v) => /^(Malloc|VEYRA_ALLOCATOR_SET)=/.test(v) || (v.startsWith("GLIBC_TUNABLES=") && v.includes("malloc.perturb"));
      assert.deepEqual(env.filter(ours), [], `process ${child}`);
    }

    // Nothing after lock: three seconds on, the app's process holds neither the passphrase nor
    // the entry's words. The probe first finds what the program's image holds, so its hashes are
    // the ones the process computes.
    assert.notDeepEqual((await memoryFinds(driver, ["request is not understood"]))[0], []);
    await type(driver, "@gate-passphrase", PASSPHRASE);
    await click(driver, "@gate-submit");
    await waitFor(driver, "@screen-today", 30_000);
    assert.deepEqual(
      await invokeBuilt(driver, "vault_change_passphrase", { current: "$0", next: "$1" }, [PASSPHRASE, MARKED_PASSPHRASE]),
      { ok: true, value: null },
    );
    await click(driver, "@quick-lock");
    await fillBuilt(driver, "@gate-passphrase", MARKED_PASSPHRASE);
    await click(driver, "@gate-submit");
    await waitFor(driver, "@screen-today", 30_000);
    // The vault opened with it, and the words came through the process: the page shows them,
    // and the probe sees them there the moment an answer has carried them.
    await click(driver, "@tab-vault");
    await waitFor(driver, "@screen-vault");
    assert.ok(await pageShows(driver, MARKED_WORDS), "the marked entry is on screen");
    assert.notDeepEqual((await memoryFinds(driver, [MARKED_WORDS], "entry_load_all"))[0], []);
    // An API key is held while the vault is open, and goes with the lock.
    assert.deepEqual(await invokeBuilt(driver, "api_key_set", { key: "$0" }, [MARKED_KEY]), { ok: true, value: null });
    assert.notDeepEqual((await memoryFinds(driver, [MARKED_KEY]))[0], []);
    await click(driver, "@quick-lock");
    await waitFor(driver, "@gate");
    await new Promise((r) => setTimeout(r, 3000));
    const [passphraseAt, wordsAt, keyAt] = await memoryFinds(driver, [MARKED_PASSPHRASE, MARKED_WORDS, MARKED_KEY]);
    assert.deepEqual({ passphraseAt, wordsAt, keyAt }, { passphraseAt: [], wordsAt: [], keyAt: [] });
  });
});

test("an unlock that fails for another reason shows that failure, not a wrong passphrase", { timeout: 180_000 }, async (t) => {
  const home = await seededHome([{ id: "e-1", date: "2025-05-01", text: "Kept safe.", mood: 3 }]);
  // A damaged vault.json: the right passphrase cannot open it either.
  fs.writeFileSync(path.join(home, "Veyra", "vault.json"), "{ this is not json");
  const [answer] = await hostAnswers(home, [["vault_unlock", { passphrase: PASSPHRASE }]]);
  assert.ok(answer.err && answer.kind !== "wrong_passphrase", JSON.stringify(answer));
  if (!answer.kind) {
    // Without kinds the page cannot tell this from a wrong passphrase and keeps the old answer.
    fs.rmSync(home, { recursive: true, force: true });
    t.skip("this backend sends no error kinds");
    return;
  }
  await journey("app-lock-unreadable", { devServices: false, home }, async ({ driver }) => {
    await type(driver, "@gate-passphrase", PASSPHRASE, { timeoutMs: 30_000 });
    await click(driver, "@gate-submit");
    await driver.wait(async () => (await textOf(driver, "@gate-error")) !== "", 15_000);
    assert.equal(await textOf(driver, "@gate-error"), answer.err);
  });
});
