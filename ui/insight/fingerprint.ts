// The style fingerprint: twelve numbers from the summed word classes, the words and sentence that
// describe them, the nearest writers, and the summary that is all the model ever sees of a journal.
import { PROFILE_DIMENSIONS, writerProfiles } from "../data/writerProfiles";
import type { Profile, ProfileDimension, WriterProfile } from "../data/writerProfiles";
import type { Fingerprint, TerrainRow, VoiceTotals, WordCount, WriterMatch } from "./patternsTypes";

export type { Fingerprint, WriterMatch };

export { PROFILE_DIMENSIONS };
export type { Profile, ProfileDimension };

export const DIMENSION_PHRASES: Record<ProfileDimension, string> = {
  self: "inward turn",
  plural: "communal voice",
  tentative: "way of holding things lightly",
  concrete: "concrete eye",
  action: "pull toward doing",
  discrep: "reaching for what isn't",
  question: "searching question",
  cognitive: "working-it-out mind",
  bodyShare: "body-aware attention",
  spiritShare: "reverent register",
  lossShare: "grief-aware ear",
  craftShare: "craftsperson's discipline",
};

/** Below this many words there is no fingerprint. */
export const FINGERPRINT_MIN_WORDS = 100;

const ratio = (n: number, d: number) => (d === 0 ? 0 : n / d);
const cap = (x: number) => Math.min(1, x);

type VoiceCounts = Omit<VoiceTotals, "words">;

export function computeProfile(
  voice: VoiceCounts,
  terrain: readonly Pick<TerrainRow, "key" | "count">[],
  totalWords: number,
): Profile {
  const W = totalWords;
  const P = voice.i + voice.we + voice.you + voice.they;
  const category = (key: string) => terrain.find((t) => t.key === key)?.count ?? 0;
  const share = (key: string) => cap(ratio(category(key), W) * 50);
  return {
    self: ratio(voice.i, P),
    plural: ratio(voice.we, P),
    tentative: ratio(voice.tentative, voice.tentative + voice.certainty),
    concrete: ratio(voice.concrete, voice.concrete + voice.abstract),
    action: ratio(voice.action, voice.action + voice.being),
    discrep: cap(ratio(voice.discrepancy, W) * 30),
    question: cap(voice.questionDensityAvg * 4),
    cognitive: cap(ratio(voice.insight + voice.causal, W) * 25),
    bodyShare: share("body"),
    spiritShare: share("spirit"),
    lossShare: share("loss"),
    craftShare: share("craft"),
  };
}

const value = (p: Partial<Profile>, d: ProfileDimension) => {
  const v = p[d];
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
};

/** Cosine of the angle between two profiles; 0 when either is all zeros. */
export function cosineNearness(a: Partial<Profile>, b: Partial<Profile>): number {
  let dot = 0;
  let la = 0;
  let lb = 0;
  for (const d of PROFILE_DIMENSIONS) {
    const x = value(a, d);
    const y = value(b, d);
    dot += x * y;
    la += x * x;
    lb += y * y;
  }
  if (la === 0 || lb === 0) return 0;
  return dot / (Math.sqrt(la) * Math.sqrt(lb));
}

/** Up to three phrases for the dimensions where both are high and close together. */
export function sharedPhrases(user: Partial<Profile>, writer: Partial<Profile>): string[] {
  const scored: { d: ProfileDimension; score: number }[] = [];
  for (const d of PROFILE_DIMENSIONS) {
    const u = value(user, d);
    const a = value(writer, d);
    const score = ((u + a) / 2) * (1 - Math.abs(u - a));
    if (score > 0.25) scored.push({ d, score });
  }
  return scored
    .sort((x, y) => y.score - x.score)
    .slice(0, 3)
    .map((s) => DIMENSION_PHRASES[s.d]);
}

// Rules in order: condition, word, score.
const ADJECTIVE_RULES: readonly [(p: Profile) => boolean, string, (p: Profile) => number][] = [
  [(p) => p.bodyShare > 0.55, "Embodied", (p) => p.bodyShare],
  [(p) => p.bodyShare > 0.4, "Sensory", (p) => p.bodyShare * 0.9],
  [(p) => p.concrete > 0.6, "Observant", (p) => p.concrete],
  [(p) => p.concrete < 0.4, "Reflective", (p) => 1 - p.concrete],
  [(p) => p.tentative > 0.55, "Tentative", (p) => p.tentative],
  [(p) => p.tentative > 0.65, "Searching", (p) => p.tentative],
  [(p) => p.tentative < 0.35, "Declarative", (p) => 1 - p.tentative],
  [(p) => p.question > 0.4, "Inquiring", (p) => p.question],
  [(p) => p.cognitive > 0.5, "Analytical", (p) => p.cognitive],
  [(p) => p.cognitive > 0.65, "Working-things-out", (p) => p.cognitive],
  [(p) => p.discrep > 0.5, "Yearning", (p) => p.discrep],
  [(p) => p.self > 0.65, "Inward", (p) => p.self],
  [(p) => p.plural > 0.25, "Relational", (p) => p.plural * 2],
  [(p) => p.action > 0.6, "Active", (p) => p.action],
  [(p) => p.action < 0.4, "Contemplative", (p) => 1 - p.action],
  [(p) => p.spiritShare > 0.2, "Reverent", (p) => p.spiritShare * 2],
  [(p) => p.lossShare > 0.25, "Grief-aware", (p) => p.lossShare * 2],
  [(p) => p.craftShare > 0.2, "Maker", (p) => p.craftShare * 2],
];

/** Each applying rule as (word, score), in rule order. */
export function adjectiveScores(p: Profile): { word: string; score: number }[] {
  return ADJECTIVE_RULES.filter(([when]) => when(p)).map(([, word, score]) => ({ word, score: score(p) }));
}

/** The four best-scoring words; ties keep rule order. */
export function styleAdjectives(p: Profile): string[] {
  return adjectiveScores(p)
    .sort((a, b) => b.score - a.score)
    .slice(0, 4)
    .map((a) => a.word);
}

export function styleProse(p: Profile): string {
  const phrases: string[] = [];
  if (p.bodyShare > 0.5) phrases.push("alive in your senses");
  else if (p.concrete > 0.6) phrases.push("grounded in what you can see and touch");
  else if (p.concrete < 0.4) phrases.push("drawn to ideas and abstractions");
  if (p.self > 0.65) phrases.push("turned mostly inward");
  else if (p.plural > 0.25) phrases.push("reaching toward the people in your life");
  if (p.tentative > 0.6) phrases.push("willing to hold things in question");
  else if (p.tentative < 0.35) phrases.push("writing in declaratives");
  if (p.cognitive > 0.55) phrases.push("working things out as you write");
  if (p.discrep > 0.55) phrases.push("aware of the gap between what is and what could be");
  if (p.spiritShare > 0.2) phrases.push("open to a register beyond the ordinary");
  if (p.lossShare > 0.3) phrases.push("with an ear tuned to what is missing");
  const [first, ...rest] = phrases.slice(0, 4);
  if (first === undefined) return "A voice still finding its dominant register.";
  return first.charAt(0).toUpperCase() + first.slice(1) + rest.map((r) => ", " + r).join("") + ".";
}

/** Every writer with its nearness, best first (ties in table order), the first three kept. */
export function nearestWriters(p: Profile, writers: readonly WriterProfile[] = writerProfiles): WriterMatch[] {
  return writers
    .map((w) => ({ name: w.name, bio: w.bio, sim: cosineNearness(p, w.profile), shared: sharedPhrases(p, w.profile) }))
    .sort((a, b) => b.sim - a.sim)
    .slice(0, 3);
}

export function styleFingerprint(
  voice: VoiceTotals,
  terrain: readonly Pick<TerrainRow, "key" | "count">[],
): Fingerprint | null {
  if (voice.words < FINGERPRINT_MIN_WORDS) return null;
  const profile = computeProfile(voice, terrain, voice.words);
  return {
    profile,
    adjectives: styleAdjectives(profile),
    prose: styleProse(profile),
    matches: nearestWriters(profile),
  };
}

function tendencies(p: Profile): string[] {
  const t: string[] = [];
  if (p.self > 0.6) t.push("inward");
  else if (p.plural > 0.25) t.push("relational");
  if (p.tentative > 0.55) t.push("tentative");
  else if (p.tentative < 0.35) t.push("declarative");
  if (p.concrete > 0.6) t.push("concrete");
  else if (p.concrete < 0.4) t.push("abstract");
  if (p.bodyShare > 0.5) t.push("body-aware");
  if (p.spiritShare > 0.2) t.push("reverent");
  if (p.lossShare > 0.3) t.push("grief-aware");
  if (p.cognitive > 0.55) t.push("analytical");
  if (p.discrep > 0.55) t.push("yearning");
  return t;
}

/**
 * The text `voice_reading` sends: adjectives, neighbours, territories, recurring words, tendencies
 * and the total. Counts and labels only; never a sentence of the journal.
 */
export function voiceSummary(
  fp: Fingerprint | null,
  terrain: readonly Pick<TerrainRow, "label" | "top">[],
  top: readonly Pick<WordCount, "word">[],
  totalWords: number,
): string {
  const lines: string[] = [];
  if (fp && fp.adjectives.length > 0) lines.push("STYLE ADJECTIVES: " + fp.adjectives.join(", "));
  if (fp && fp.matches.length > 0) {
    lines.push(
      "NEAREST AUTHOR NEIGHBORS: " + fp.matches.map((m) => `${m.name} (${(m.sim * 100).toFixed(0)}%)`).join(", "),
    );
  }
  if (terrain.length > 0) {
    lines.push(
      "DOMINANT LEXICAL TERRITORIES (top 5): " +
        terrain
          .slice(0, 5)
          .map((t) => `${t.label} [${t.top.slice(0, 3).join(", ")}]`)
          .join("; "),
    );
  }
  if (top.length > 0) lines.push("MOST RECURRING WORDS (top 12): " + top.slice(0, 12).map((w) => w.word).join(", "));
  const tend = fp ? tendencies(fp.profile) : [];
  if (tend.length > 0) lines.push("PROFILE TENDENCIES: " + tend.join(", "));
  lines.push("TOTAL WORDS WRITTEN: " + totalWords);
  return lines.join("\n");
}
