// The page's stalls told apart from the machine's: a thread of the web process sampled from /proc
// beside the page's own gap records, shared by the window benches.
import { readFileSync } from "node:fs";
import { performance } from "node:perf_hooks";

// Samples a thread's schedstat (ns on a core, ns waiting for one) every 2 ms, stamped in the
// same wall-clock milliseconds as the page's performance.timeOrigin + now().
export function sampleThread(pid) {
  const samples = [];
  const path = `/proc/${pid}/task/${pid}/schedstat`;
  const take = () => {
    try {
      const [run, wait] = readFileSync(path, "utf8").split(" ").map(Number);
      samples.push([performance.timeOrigin + performance.now(), run / 1e6, wait / 1e6]);
    } catch {}
  };
  take();
  const timer = setInterval(take, 2);
  return { samples, stop: () => (clearInterval(timer), take()) };
}

// The value of a cumulative sample column at time t, interpolated.
function at(samples, t, col) {
  let i = samples.findIndex((s) => s[0] >= t);
  if (i <= 0) return samples[i === 0 ? 0 : samples.length - 1][col];
  const [a, b] = [samples[i - 1], samples[i]];
  return a[col] + ((b[col] - a[col]) * (t - a[0])) / Math.max(b[0] - a[0], 1e-6);
}

// Each stall split: on a core (the page's own work), waiting for a core, and the rest (blocked).
export function splitStalls(gaps, samples) {
  return gaps
    .map(([from, to]) => {
      const wall = to - from;
      const run = at(samples, to, 1) - at(samples, from, 1);
      const wait = at(samples, to, 2) - at(samples, from, 2);
      return { wall, run, wait, blocked: Math.max(0, wall - run - wait) };
    })
    .sort((x, y) => y.run - x.run);
}

// Page side: records every gap over `overMs` of the page's main thread into window.__gaps as
// [from, to] in wall-clock milliseconds, until TAKE_GAPS.
export const RECORD_GAPS = `
  const overMs = arguments[0];
  const g = (window.__gaps = { list: [], last: performance.now(), timer: 0 });
  g.timer = setInterval(() => {
    const now = performance.now();
    if (now - g.last > overMs) g.list.push([performance.timeOrigin + g.last, performance.timeOrigin + now]);
    g.last = now;
  }, 10);`;

export const TAKE_GAPS = `
  clearInterval(window.__gaps.timer);
  return window.__gaps.list;`;
