// A veyra-host process kept open for a two-device journey, on its own HOME and vault folder.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { createInterface } from "node:readline";
import { hostBinary } from "../harness.mjs";

// Without `vaultDir` the host keeps its vault where this HOME's settings say (by default HOME/Veyra).
export function startHost(home, vaultDir = null) {
  fs.mkdirSync(home, { recursive: true, mode: 0o700 });
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config") };
  if (vaultDir) env.VEYRA_VAULT_DIR = vaultDir;
  else delete env.VEYRA_VAULT_DIR;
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

/** Relative path → file contents, for every file of the vault folder (the synchronizer's own aside). */
export function folderFiles(vaultDir) {
  const out = {};
  const walk = (rel) => {
    for (const d of fs.readdirSync(path.join(vaultDir, rel), { withFileTypes: true })) {
      const r = path.join(rel, d.name);
      if (d.name.startsWith(".st") || d.name.startsWith(".syncthing.")) continue;
      if (d.isDirectory()) walk(r);
      else if (d.isFile()) out[r] = fs.readFileSync(path.join(vaultDir, r));
    }
  };
  walk("");
  return out;
}
