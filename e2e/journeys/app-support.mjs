// Steps shared by the app journeys: a vault seeded through veyra-host, and waits on the page.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { buildDir, hostBinary, startApp } from "../harness.mjs";

export const PASSPHRASE = "the river knows 4 names";

/** Runs commands through veyra-host on a HOME; yields each raw answer ({ok} or {err, kind}). */
export async function hostAnswers(home, requests) {
  const host = spawn(hostBinary(), [], { env: { ...process.env, HOME: home }, stdio: ["pipe", "pipe", "inherit"] });
  const answers = [];
  const lines = createInterface({ input: host.stdout });
  lines.on("line", (line) => answers.push(JSON.parse(line)));
  requests.forEach(([cmd, args], i) => host.stdin.write(JSON.stringify({ id: i + 1, cmd, args: args ?? {} }) + "\n"));
  host.stdin.end();
  await new Promise((resolve) => host.on("close", resolve));
  return answers.sort((a, b) => a.id - b.id);
}

/** A fresh HOME whose vault holds the given entries (and kept reflections). */
export async function seededHome(entries = [], reflections = []) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "veyra-app-e2e-"));
  const host = spawn(hostBinary(), [], { env: { ...process.env, HOME: home }, stdio: ["pipe", "pipe", "inherit"] });
  const pending = new Map();
  createInterface({ input: host.stdout }).on("line", (line) => {
    const m = JSON.parse(line);
    pending.get(m.id)?.(m);
  });
  let next = 0;
  const call = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      const id = ++next;
      pending.set(id, (m) => ("err" in m ? reject(new Error(`${cmd}: ${m.err}`)) : resolve(m.ok)));
      host.stdin.write(JSON.stringify({ id, cmd, args }) + "\n");
    });
  await call("vault_unlock", { passphrase: PASSPHRASE });
  for (const entry of entries) await call("entry_save", { entry: { mood: 3, tags: [], metrics: null, ...entry } });
  for (const reflection of reflections) await call("reflection_save", { reflection });
  host.stdin.end();
  await new Promise((resolve) => host.on("close", resolve));
  return home;
}

/** Runs a journey on a started app; a failure leaves a screenshot in e2e/artifacts. */
export async function journey(name, options, body) {
  const app = await startApp(options);
  try {
    await body(app);
  } catch (err) {
    const file = await app.screenshot(name).catch(() => null);
    if (file) err.message += `\n(screenshot: ${file})`;
    throw err;
  } finally {
    await app.stop();
    if (options.home) fs.rmSync(options.home, { recursive: true, force: true });
  }
}

export { buildDir };
