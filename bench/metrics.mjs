// Times computeMetrics on a 5,000-word text; the baseline is the least any bag-of-words count
// must do: one regex tokenisation and one Set lookup per token.
import { pathToFileURL } from "node:url";

const { computeMetrics, tokenize } = await import(pathToFileURL(process.argv[2]).href);

const WORDS = (
  "i was sad yesterday and tomorrow will be different maybe the garden held everything we " +
  "wanted because nothing felt clear until the morning light came through my window again " +
  "don't you think she remembered how heavy it was to carry grief alone across the city " +
  "perhaps we should write more often about love and fear and the body that keeps us here"
).split(" ");

// Deterministic text: words in a shuffled order, sentences of 7 to 19 words.
function makeText(n) {
  let seed = 12345;
  const rnd = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  const out = [];
  let sentence = 0;
  for (let i = 0; i < n; i++) {
    let w = WORDS[Math.floor(rnd() * WORDS.length)];
    if (sentence === 0) w = w[0].toUpperCase() + w.slice(1);
    sentence++;
    if (sentence > 7 + rnd() * 12) {
      w += rnd() < 0.15 ? "?" : ".";
      sentence = 0;
    }
    out.push(w);
  }
  return out.join(" ");
}

const text = makeText(5000);
const words = tokenize(text).length;
const lookup = new Set(WORDS.slice(0, 40));

function baseline(t) {
  const tokens = t.toLowerCase().match(/\b[a-z']+\b/g) ?? [];
  let hits = 0;
  for (const tok of tokens) if (lookup.has(tok)) hits++;
  return hits;
}

// CPU time of this process, in ms: the machine is shared, and wall time would count the waits.
function cpuMs() {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1000;
}

function timePerCall(fn, minMs = 400) {
  for (let i = 0; i < 50; i++) fn(text); // warm up the JIT
  const samples = [];
  const end = cpuMs() + minMs;
  while (cpuMs() < end) {
    const t0 = cpuMs();
    for (let i = 0; i < 10; i++) fn(text);
    samples.push((cpuMs() - t0) / 10);
  }
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)];
}

let sink = 0;
const base = timePerCall((t) => (sink += baseline(t)));
const metrics = timePerCall((t) => (sink += computeMetrics(t).wordCount));

console.log(`text: ${words} words`);
console.log(`CPU time per call. baseline (tokenise + one Set lookup per token): ${base.toFixed(3)} ms`);
console.log(`computeMetrics: ${metrics.toFixed(3)} ms (${(metrics / base).toFixed(2)}x baseline; target <= 2 ms)`);
if (sink === 0) console.log("");
process.exitCode = metrics <= 2 ? 0 : 1;
