// A veyra-host process kept open for a two-device journey, on its own HOME and vault folder.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { createInterface } from "node:readline";
import { hostBinary } from "../harness.mjs";

export function startHost(home, vaultDir) {
  fs.mkdirSync(home, { recursive: true, mode: 0o700 });
  const env = { ...process.env, HOME: home, VEYRA_VAULT_DIR: vaultDir, XDG_CONFIG_HOME: path.join(home, ".config") };
  const child = spawn(hostBinary(), [], { env, stdio: ["pipe", "pipe", "pipe"] });
  child.stderrText = "";
  child.stderr.on("data", (d) => (child.stderrText += d));
  const pending = new Map();
  createInterface({ input: child.stdout }).on("line", (line) => {
    const m = JSON.parse(line);
    pending.get(m.id)?.(m);
    pending.delete(m.id);
  });
  let next = 0;
  const raw = (cmd, args = {}) =>
    new Promise((resolve) => {
      const id = ++next;
      pending.set(id, resolve);
      child.stdin.write(JSON.stringify({ id, cmd, args }) + "\n");
    });
  return {
    child,
    raw,
    async call(cmd, args = {}) {
      const m = await raw(cmd, args);
      if ("err" in m) throw new Error(`${cmd}: ${m.err} (${m.kind})`);
      return m.ok;
    },
    async stop() {
      child.stdin.end();
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.on("close", resolve)));
    },
  };
}

export function conflictCopies(vaultDir) {
  const out = [];
  for (const sub of ["", "entries", "reflections"]) {
    const dir = path.join(vaultDir, sub);
    if (!fs.existsSync(dir)) continue;
    for (const name of fs.readdirSync(dir)) if (name.includes(".sync-conflict-")) out.push(path.join(sub, name));
  }
  return out;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `fn` until it returns something truthy. */
export async function eventually(fn, what, timeoutMs = 20000, everyMs = 100) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(everyMs);
  }
}
