// The style fingerprint: adjectives, one sentence, the voice reading, eight sliders and the three
// nearest writers.
import { Fragment, useCallback } from "react";
import type { Fingerprint, ProfileDimension } from "./fingerprint";
import { voiceSummary } from "./fingerprint";
import type { TerrainRow, WordCount } from "./patterns";
import { VoiceReadingCard } from "./VoiceReadingCard";
import { formatCount } from "../base/numbers";

const SLIDERS: readonly [ProfileDimension, string, string][] = [
  ["self", "we / others", "I / self"],
  ["tentative", "declarative", "tentative"],
  ["concrete", "abstract", "concrete"],
  ["action", "being", "doing"],
  ["cognitive", "experiential", "analytical"],
  ["discrep", "accepting", "yearning"],
  ["bodyShare", "mind", "body"],
  ["spiritShare", "earthly", "sacred"],
];

export function StyleFingerprintCard(props: {
  fingerprint: Fingerprint;
  terrain: readonly TerrainRow[];
  topWords: readonly WordCount[];
  totalWords: number;
}) {
  const { fingerprint: fp, terrain, topWords, totalWords } = props;
  const summary = useCallback(() => voiceSummary(fp, terrain, topWords, totalWords), [fp, terrain, topWords, totalWords]);
  const [firstAdjective, ...otherAdjectives] = fp.adjectives;
  return (
    <section className="card fingerprint-card" data-testid="fingerprint-card">
      <div className="fingerprint-head">
        <span className="card-title">Style fingerprint · your writing voice</span>
        <span className="meta-label faint">from {formatCount(totalWords)} words</span>
      </div>
      <p className="fingerprint-lede">
        A reading of your voice — what your function words and verb choices reveal about how you think and write.
        Below: three writers your patterns are nearest to.
      </p>
      {firstAdjective !== undefined && (
        <p className="fingerprint-adjectives" data-testid="fingerprint-adjectives">
          <span className="terra">{firstAdjective}</span>
          {otherAdjectives.map((a) => (
            <Fragment key={a}>
              <span className="ink-faint"> · </span>
              <span>{a}</span>
            </Fragment>
          ))}
        </p>
      )}
      <p className="fingerprint-prose" data-testid="fingerprint-prose">
        {fp.prose}
      </p>

      <div className="section-title">a reading of your voice</div>
      <VoiceReadingCard summary={summary} totalWords={totalWords} />

      <div className="section-title">your fingerprint</div>
      <div className="fingerprint-sliders">
        {SLIDERS.map(([dim, left, right]) => (
          <div className="fp-slider" key={dim} data-testid={`slider-${dim}`}>
            <div className="fp-slider-labels">
              <span>{left}</span>
              <span>{right}</span>
            </div>
            <div className="fp-slider-track">
              <span className="fp-slider-tick" />
              <span className="fp-slider-dot" style={{ left: `${fp.profile[dim] * 100}%` }} />
            </div>
          </div>
        ))}
      </div>

      <div className="section-title">your nearest neighbors in voice</div>
      <div className="fingerprint-matches">
        {fp.matches.map((m, i) => (
          <div className="fp-match" key={m.name} data-testid="writer-match">
            <div className="fp-match-head">
              <span className={`fp-match-name${i === 0 ? " italic" : ""}`}>{m.name}</span>
              <span className="meta-label fp-match-sim">{(m.sim * 100).toFixed(0)}% nearness</span>
            </div>
            <p className="fp-match-bio">{m.bio}</p>
            {m.shared.length > 0 && (
              <p className="fp-match-shared">
                you share: <span className="italic ink">{m.shared.join(" · ")}</span>
              </p>
            )}
          </div>
        ))}
      </div>
      <p className="fingerprint-note">
        These are similarities of pattern, not of mind. The math compares pronoun ratios, verb categories, and lexical
        territories — not what your writing means.
      </p>
    </section>
  );
}
