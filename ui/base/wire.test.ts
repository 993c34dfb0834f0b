// The names in wire.ts against the backend's own sources: the command table as the rooms register
// it, the kinds as the error type writes them, and the kinds the shell's bridge falls back on.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { COMMANDS, ERROR_KINDS, KINDLESS } from "./wire";

const src = join(__dirname, "..", "..", "src");

function cppFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((d) =>
    d.isDirectory() ? cppFiles(join(dir, d.name)) : d.name.endsWith(".cpp") && !d.name.endsWith("_test.cpp") ? [join(dir, d.name)] : [],
  );
}

/** Every command name the backend registers, in the three ways a room registers one. */
function backendCommands(): Set<string> {
  const names = new Set<string>();
  for (const file of cppFiles(src)) {
    const text = readFileSync(file, "utf8");
    // t.add({.name = "vault_unlock", ...})
    for (const m of text.matchAll(/\.name\s*=\s*"([a-z0-9_]+)"/g)) names.add(m[1]!);
    // add_text_store(t, "todos_load", "todos_save", ...)
    for (const m of text.matchAll(/add_text_store\(\s*\w+\s*,\s*"([a-z0-9_]+)"\s*,\s*"([a-z0-9_]+)"/g)) names.add(m[1]!).add(m[2]!);
    // the readings: static const Reading r{"mirror_reflect", "passage", ...}
    for (const m of text.matchAll(/Reading\s+\w+\s*\{\s*"([a-z0-9_]+)"/g)) names.add(m[1]!);
  }
  return names;
}

describe("the backend's names, declared once", () => {
  it("the command table is the backend's, name for name", () => {
    const backend = backendCommands();
    // The parse must see the table, not a handful of stray strings.
    expect(backend.size).toBeGreaterThan(50);
    expect([...COMMANDS].sort(), "a command the backend registers is named in ui/base/wire.ts COMMANDS, and only those").toEqual([...backend].sort());
    expect(new Set(COMMANDS).size).toBe(COMMANDS.length);
  });

  it("the error kinds are the ones kind_name writes, one for each ErrorKind", () => {
    const cpp = readFileSync(join(src, "lib", "error.cpp"), "utf8");
    const hpp = readFileSync(join(src, "lib", "error.hpp"), "utf8");
    const body = cpp.slice(cpp.indexOf("kind_name(ErrorKind"), cpp.indexOf("\n}\n", cpp.indexOf("kind_name(ErrorKind")));
    const written = [...body.matchAll(/case ErrorKind::(\w+): return "([a-z_]+)";/g)];
    const members = /enum class ErrorKind \{([^}]*)\}/.exec(hpp)![1]!.replace(/\/\/.*$/gm, "").split(",").map((s) => s.trim()).filter(Boolean);
    expect(written.map((m) => m[1]).sort()).toEqual([...members].sort());
    expect([...ERROR_KINDS].sort()).toEqual(written.map((m) => m[2]!).sort());
  });

  it("the shell's bridge names only these kinds, and a failure without one as this interface does", () => {
    const bridge = readFileSync(join(src, "shell", "bridge.js"), "utf8");
    const named = [...bridge.matchAll(/failure\([^;]*?,\s*"([a-z_]+)"\)/g)].map((m) => m[1]!);
    expect(named.length).toBeGreaterThan(0);
    expect(named.filter((k) => !(ERROR_KINDS as readonly string[]).includes(k))).toEqual([]);
    const kindless = /kind: typeof kind === "string" \? kind : "([a-z_]+)"/.exec(bridge);
    expect(kindless?.[1]).toBe(KINDLESS);
  });
});
