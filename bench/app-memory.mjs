// The app's memory as the system sees it, for the benchmarks: PSS of the veyra process and the
// WebKit processes it started, each split into anonymous memory, mapped files and shared memory;
// for the web process also which kind of mapping holds it, and the JavaScript heaps' sizes after
// their last collection (read from the engine's own log: start the app with JSC_logGC=1).
import fs from "node:fs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function children() {
  const map = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!map.has(ppid)) map.set(ppid, []);
      map.get(ppid).push(Number(name));
    } catch {}
  }
  return map;
}

export function comm(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
}

const ROLES = { veyra: "app", WebKitWebProces: "web", WebKitNetworkP: "network", WebKitNetworkPr: "network" };

/** The veyra process under the driver and everything it started, each with its role. */
export function appProcesses(driverPid) {
  const kids = children();
  const below = (pid) => (kids.get(pid) ?? []).flatMap((c) => [c, ...below(c)]);
  const app = below(driverPid).find((pid) => comm(pid) === "veyra");
  if (!app) throw new Error("no veyra process under the driver");
  return [app, ...below(app)].map((pid) => ({ pid, role: ROLES[comm(pid)] ?? comm(pid) }));
}

/** PSS of one process in KiB, and its anonymous, file and shared-memory parts. */
export function processMemory(pid) {
  const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const get = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0);
  return { pss: get("Pss"), anon: get("Pss_Anon"), file: get("Pss_File"), shmem: get("Pss_Shmem") };
}

const GLIBC_ARENA = 64 * 1024 * 1024;

// Which kind of mapping holds a process's memory. glibc's thread arenas are anonymous mappings
// aligned to their 64 MiB reservation; code the engine compiles is writable and executable.
function mappingKind(m) {
  const n = m.name;
  if (n === "[heap]") return "malloc";
  if (n.startsWith("[stack")) return "stacks";
  if (n.startsWith("/memfd:") || n.startsWith("/dev/shm") || n.startsWith("/SYSV")) return "shared";
  if (n.startsWith("/")) return /\.so(\.|$)/.test(n) ? "libraries" : "files";
  if (n) return "other";
  if (m.perm.includes("x")) return "jit";
  if (m.start % GLIBC_ARENA === 0 && m.size <= GLIBC_ARENA) return "malloc";
  return "anon";
}

/** PSS in KiB by kind of mapping: libraries, files, shared, malloc (glibc), jit, anon (the
 *  engine's heaps and WebKit's own allocator, thread stacks, graphics buffers), stacks, other. */
export function mappingSplit(pid) {
  const out = {};
  let cur = null;
  const add = () => {
    if (cur) out[mappingKind(cur)] = (out[mappingKind(cur)] ?? 0) + cur.pss;
  };
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      add();
      const start = parseInt(head[1], 16);
      cur = { start, size: parseInt(head[2], 16) - start, perm: head[3], name: head[4].trim(), pss: 0 };
    } else if (cur && line.startsWith("Pss:")) cur.pss = Number(/(\d+)/.exec(line)[1]);
  }
  add();
  return out;
}

/**
 * The JavaScript heaps' sizes in KiB after their last collection, from JSC_logGC=1 lines on the
 * app's stderr: the page's own heap (the first to collect) and the workers' heaps, in the order
 * they first collected. A worker that has ended keeps its last figure here.
 */
export function jsHeaps(stderr) {
  const last = new Map();
  for (const m of stderr.matchAll(/\[GC<(0x[0-9a-f]+)>:[^\n]*?=> (\d+)kb, p=/g)) last.set(m[1], Number(m[2]));
  const sizes = [...last.values()];
  return { page: sizes[0] ?? null, others: sizes.slice(1) };
}

// Threads that keep painting an open window (its animations, under a software renderer) whatever
// the journal does.
const PAINTING = /^(llvmpipe|.*Compositor)/;

/** CPU time (clock ticks) the app's processes spent on work other than painting. */
function workTicks(pids) {
  let n = 0;
  for (const pid of pids) {
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${pid}/task`);
    } catch {}
    for (const tid of tasks) {
      try {
        if (PAINTING.test(fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, "utf8").trim())) continue;
        const s = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
        const f = s.slice(s.lastIndexOf(")") + 2).split(" ");
        n += Number(f[11]) + Number(f[12]);
      } catch {}
    }
  }
  return n;
}

/**
 * Waits for the moment the open journal is at rest: `ready()` true (the whole list in, the
 * background work done), then, over `steadyMs`, the anonymous memory of the app's processes
 * steady (within 1 MiB) and their threads idle but for painting (at most a quarter of a core each
 * second: a long task such as writing records keeps memory still while it works). Gives up
 * after `capMs`; says how long it waited and whether it got there.
 */
export async function atRest(driverPid, ready, { steadyMs = 6000, capMs = 300_000 } = {}) {
  const t0 = performance.now();
  const elapsed = () => performance.now() - t0;
  while (!(await ready())) {
    if (elapsed() > capMs) return { waited: elapsed(), rested: false };
    await sleep(500);
  }
  const readyAt = elapsed();
  let since = performance.now();
  let anon = -Infinity;
  const hz = 100;
  let ticks = workTicks(appProcesses(driverPid).map((p) => p.pid));
  let last = performance.now();
  for (;;) {
    await sleep(1000);
    const procs = appProcesses(driverPid);
    const now = procs.reduce((n, p) => n + processMemory(p.pid).anon, 0);
    const t = workTicks(procs.map((p) => p.pid));
    const busy = (t - ticks) / hz / ((performance.now() - last) / 1000);
    ticks = t;
    last = performance.now();
    if (Math.abs(now - anon) > 1024 || busy > 0.25) {
      anon = now;
      since = performance.now();
    } else if (performance.now() - since >= steadyMs) {
      return { waited: elapsed(), readyAt, rested: true };
    }
    if (elapsed() > capMs) return { waited: elapsed(), readyAt, rested: false };
  }
}

/** Everything this module reads of the app's memory at one moment. */
export function appMemory(driverPid, stderr = "") {
  const procs = appProcesses(driverPid).map((p) => ({ ...p, ...processMemory(p.pid) }));
  const web = procs.find((p) => p.role === "web");
  return {
    total: procs.reduce((n, p) => n + p.pss, 0),
    procs,
    webSplit: web ? mappingSplit(web.pid) : null,
    heaps: jsHeaps(stderr),
  };
}

const mib = (k) => (k / 1024).toFixed(1);

/** One line per process and one for the web process's mappings and heaps. */
export function describeMemory(m, indent = "    ") {
  const lines = [];
  for (const p of m.procs)
    lines.push(`${indent}${p.role} ${mib(p.pss)} MiB (anonymous ${mib(p.anon)}, files ${mib(p.file)}, shared ${mib(p.shmem)})`);
  if (m.webSplit) {
    const order = ["anon", "malloc", "jit", "stacks", "shared", "libraries", "files", "other"];
    const parts = order.filter((k) => m.webSplit[k]).map((k) => `${k} ${mib(m.webSplit[k])}`);
    lines.push(`${indent}web process by mapping: ${parts.join(", ")} MiB`);
  }
  if (m.heaps.page !== null) {
    const others = m.heaps.others.length ? `; workers' heaps (ended ones too) at their last collection ${m.heaps.others.map(mib).join(", ")} MiB` : "";
    lines.push(`${indent}page's JS heap after its last collection ${mib(m.heaps.page)} MiB${others}`);
  }
  return lines.join("\n");
}
