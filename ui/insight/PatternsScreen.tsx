// The journal read as a whole: inner weather and self-focus over time, the writing rhythm, the
// style fingerprint, and four folding cards of word classes, feelings, themes and recurring words.
// Every number comes from the entry list's aggregates, computed once per list.
import { memo, useCallback, useSyncExternalStore } from "react";
import type { CSSProperties, ReactNode } from "react";
import { formatShortDate } from "../base/helpers";
import type { PatternsProps } from "../base/screenProps";
import { BalanceBar, FoldingCard, PatternRow, PronounBar, RateBar, RateFigure } from "./blocks";
import { RhythmChart, SelfFocusChart, ThinkingSparkline, WeatherChart } from "./charts";
import { EtymologyWord } from "./EtymologyWord";
import { dateSpan, FEELING_KEYS, onPatternsProgress, readyPatterns, trendMark, weatherWord } from "./patterns";
import type { FeelingTotals, Patterns, TerrainRow, VoiceTotals, WordCount } from "./patterns";
import { StyleFingerprintCard } from "./StyleFingerprintCard";
import "./insight.css";
import { counted, formatCount } from "../base/numbers";

/** How many of the three charts are drawn (in page order); the others keep their place empty. */
export const ALL_CHARTS = 3;

/** A chart, or while it waits to be drawn, the room it will take. */
function ChartSlot({ drawn, height, children }: { drawn: boolean; height: number; children: ReactNode }) {
  return drawn ? children : <div style={{ height }} />;
}

export const PatternsScreen = memo(function PatternsScreen({
  entries,
  charts = ALL_CHARTS,
}: PatternsProps & { charts?: number }) {
  // A long journal's sums are prepared off the window's thread; until they are, the screen says so.
  const done = useSyncExternalStore(
    onPatternsProgress,
    useCallback(() => (readyPatterns(entries).patterns ? -1 : readyPatterns(entries).done), [entries]),
  );
  const p = done === -1 ? readyPatterns(entries).patterns : null;
  if (!p)
    return (
      <section className="screen patterns" data-testid="screen-patterns">
        <h1 className="heading">
          <em>Patterns</em>
        </h1>
        <p className="subline" data-testid="patterns-reading">
          {`Reading ${formatCount(entries.length)} entries… ${Math.floor((100 * done) / entries.length)}%`}
        </p>
      </section>
    );
  const [first, last] = dateSpan(p);
  return (
    <section className="screen patterns" data-testid="screen-patterns">
      <h1 className="heading">
        <em>Patterns</em>
      </h1>
      <p className="subline" data-testid="patterns-subline">
        {`Inner weather over time. ${counted(p.entryCount, "entry", "entries")}`}
        {first !== undefined && last !== undefined && ` · ${formatShortDate(first)} — ${formatShortDate(last)}`}
      </p>

      <SummaryCards p={p} />

      <div className="patterns-charts">
        <section className="card chart-card" data-testid="chart-weather">
          <div className="card-title">Inner weather · 7-day mean</div>
          <ChartSlot drawn={charts > 0} height={220}>
            <WeatherChart data={p.daily} />
          </ChartSlot>
        </section>
        <section className="card chart-card" data-testid="chart-self">
          <div className="card-title">Self-focus · 7-day mean</div>
          <ChartSlot drawn={charts > 1} height={220}>
            <SelfFocusChart data={p.daily} />
          </ChartSlot>
        </section>
      </div>
      <section className="card chart-card rhythm-card" data-testid="chart-rhythm">
        <div className="card-title">Writing rhythm · words per week</div>
        <ChartSlot drawn={charts > 2} height={180}>
          <RhythmChart data={p.weeklyWords} />
        </ChartSlot>
      </section>

      {p.fingerprint ? (
        <StyleFingerprintCard
          fingerprint={p.fingerprint}
          terrain={p.terrain}
          topWords={p.topWords}
          totalWords={p.voice.words}
        />
      ) : (
        p.entryCount > 0 && (
          <section className="card fingerprint-waiting" data-testid="fingerprint-waiting">
            Your style fingerprint will appear once you have at least 100 words of writing. Right now:{" "}
            <span className="mono">{p.voice.words}</span>.
          </section>
        )
      )}

      <div className="folding-cards">
        <FoldingCard
          title="Voice & Mind"
          summary="pronouns, cognitive engagement, certainty, concrete vs abstract — what your function words reveal."
          testId="fold-voice"
        >
          <VoiceAndMind voice={p.voice} weeks={p.weeklyThinking} />
        </FoldingCard>
        <FoldingCard
          title="Emotional palette"
          summary="joy, anxiety, anger and sadness are distinct registers — telling them apart is emotional granularity."
          testId="fold-feelings"
        >
          <Palette feelings={p.feelings} />
        </FoldingCard>
        <FoldingCard
          title="Lexical terrain"
          summary="where your mind has been — themed word categories ranked by how often you return to them."
          testId="fold-terrain"
        >
          <Terrain terrain={p.terrain} />
        </FoldingCard>
        <FoldingCard
          title="Voice signature"
          summary="the words you reach for again — hover any for its origin and root."
          testId="fold-signature"
        >
          <WordCloud words={p.topWords} />
        </FoldingCard>
      </div>
    </section>
  );
});

function SummaryCards({ p }: { p: Patterns }) {
  const avg = p.averages;
  const mark = p.trend ? trendMark(p.trend.delta) : null;
  return (
    <div className="patterns-cards">
      <section className="card" data-testid="card-weather">
        <div className="card-title">Inner weather</div>
        <div className="big-figure terra" data-testid="weather-word">
          {weatherWord(avg?.valence)}
        </div>
        <div className="meta-label">avg valence {avg ? avg.valence.toFixed(2) : "—"}</div>
        {mark && (
          <p className="card-note" data-testid="weather-trend">
            {mark === "lifting" && <span className="terra">↑ lifting</span>}
            {mark === "darkening" && <span className="ink-mid">↓ darkening</span>}
            {mark === "steady" && <span className="ink-mute">~ steady</span>}
            <span className="ink-faint"> vs last week</span>
          </p>
        )}
      </section>
      <section className="card" data-testid="card-self">
        <div className="card-title">Self-focus</div>
        <div className="big-figure">
          {avg ? (
            <>
              {(avg.selfFocus * 100).toFixed(1)}
              <small>%</small>
            </>
          ) : (
            "—"
          )}
        </div>
        <div className="meta-label">self-references / words</div>
        <p className="card-note">higher = more inward</p>
      </section>
      <section className="card" data-testid="card-words">
        <div className="card-title">Words written</div>
        <div className="big-figure">{formatCount(p.datedWords)}</div>
        <div className="meta-label">avg {avg ? formatCount(Math.round(avg.wordCount)) : "—"} per entry</div>
        <p className="card-note">the body of the work</p>
      </section>
      <section className="card" data-testid="card-range">
        <div className="card-title">Vocabulary range</div>
        <div className="big-figure">
          {avg ? (
            <>
              {(avg.richness * 100).toFixed(0)}
              <small>%</small>
            </>
          ) : (
            "—"
          )}
        </div>
        <div className="meta-label">unique / total</div>
        <p className="card-note">range of voice</p>
      </section>
    </div>
  );
}

function VoiceAndMind({ voice, weeks }: { voice: VoiceTotals; weeks: Patterns["weeklyThinking"] }) {
  const w = voice.words;
  const per = (n: number) => n / Math.max(w, 1);
  const thinking = voice.insight + voice.causal;
  return (
    <div className="pattern-rows">
      <PatternRow
        label="Pronoun signature"
        desc="Research on pronoun use finds that a high rate of “I” often travels with stress and self-focus, and that a drift toward “we” over time tends to track reconnection with others."
        testId="row-pronouns"
      >
        <PronounBar totals={voice} />
      </PatternRow>
      <PatternRow
        label="Cognitive engagement · making sense"
        figure={<RateFigure n={thinking} d={w} />}
        desc="Words like think, realize, why and because show you working things out on the page. In published journaling studies, writers whose use of them rose over time showed measurable gains in health — the trajectory matters more than any single snapshot."
      >
        <RateBar rate={per(thinking)} fullScale={0.06} />
        {weeks.length >= 3 && (
          <div className="sparkline" data-testid="thinking-sparkline">
            <ThinkingSparkline data={weeks} />
            <div className="sparkline-caption">weekly cognitive density · {weeks.length} weeks</div>
          </div>
        )}
      </PatternRow>
      <PatternRow
        label="Holding it lightly  ↔  pinning it down"
        desc="High certainty (always, never, definitely) can signal black-and-white thinking common in distress. High tentativeness (maybe, perhaps, seems) can mean openness, or unresolved questions sitting open."
      >
        <BalanceBar leftLabel="tentative" rightLabel="certain" left={voice.tentative} right={voice.certainty} total={w} />
      </PatternRow>
      <PatternRow
        label="Close to it  ↔  standing outside it"
        desc="Concrete language (body, senses, places, things) usually signals presence; abstract language (meaning, identity, freedom, idea) signals reflection or distance. Neither is better — but persistent abstraction around painful material can mean you're keeping it at arm's length."
      >
        <BalanceBar leftLabel="concrete" rightLabel="abstract" left={voice.concrete} right={voice.abstract} total={w} />
      </PatternRow>
      <PatternRow
        label="Doing  ↔  Being"
        desc="Action verbs (make, walk, write, hold) vs state verbs (be, feel, seem, become). A heavy lean either way is information — too much action language can signal avoidance of feeling; too much being can signal stuckness."
      >
        <BalanceBar leftLabel="doing" rightLabel="being" left={voice.action} right={voice.being} total={w} />
      </PatternRow>
      <PatternRow
        label="What is  vs  what ought to be"
        figure={<RateFigure n={voice.discrepancy} d={w} />}
        desc="Discrepancy words — should, would, could, ought, wish, must. How often you measure the present against an imagined alternative. Elevated levels are associated with perfectionism and dissatisfaction."
      >
        <RateBar rate={per(voice.discrepancy)} fullScale={0.04} />
      </PatternRow>
      <PatternRow
        label="Negation density"
        figure={<RateFigure n={voice.negation} d={w} />}
        desc="How often you reach for no, not, never, nothing. Heavy negation can signal rumination — what you write about often shows up as what's missing or wrong. Tracking the trend matters more than any one entry."
      >
        <RateBar rate={per(voice.negation)} fullScale={0.05} />
      </PatternRow>
    </div>
  );
}

const FEELINGS: readonly { key: (typeof FEELING_KEYS)[number]; label: string; color: string }[] = [
  // The palette's tones follow the theme; as text they keep 4.5:1 on the card in both.
  { key: "joy", label: "Joy", color: "var(--terra)" },
  { key: "anxiety", label: "Anxiety", color: "var(--feel-anxiety)" },
  { key: "anger", label: "Anger", color: "var(--terra-deep)" },
  { key: "sadness", label: "Sadness", color: "var(--ink-mid)" },
];

function Palette({ feelings }: { feelings: FeelingTotals }) {
  const sum = feelings.joy + feelings.anxiety + feelings.anger + feelings.sadness || 1;
  return (
    <div className="palette">
      {FEELINGS.map((f) => {
        const share = (feelings[f.key] / sum) * 100;
        return (
          <div key={f.key} className="palette-col" data-testid={`feeling-${f.key}`}>
            <div className="meta-label" style={{ color: f.color }}>
              {f.label}
            </div>
            <div className="palette-total">{feelings[f.key]}</div>
            <div className="rate-bar">
              <div className="rate-bar-fill" style={{ width: `${share}%`, background: f.color }} />
            </div>
            <div className="meta-label">{share.toFixed(0)}% of feeling words</div>
          </div>
        );
      })}
    </div>
  );
}

function Terrain({ terrain }: { terrain: readonly TerrainRow[] }) {
  const firstCount = terrain[0]?.count;
  if (firstCount === undefined) return <p className="empty-note">not enough writing yet to draw a terrain.</p>;
  return (
    <div className="terrain">
      {terrain.slice(0, 10).map((t) => {
        const r = t.count / firstCount;
        return (
          <div key={t.key} className="terrain-row" data-testid="terrain-row">
            <div className="terrain-head">
              <span className={`terrain-label${r > 0.6 ? " italic" : ""}`}>{t.label}</span>
              <span className="terrain-desc">{t.desc}</span>
              <span className="terrain-count mono">{t.count}</span>
            </div>
            <div className="terrain-bar">
              <div style={{ width: `${r * 100}%` }} />
            </div>
            <div className="terrain-top">{t.top.join(" · ")}</div>
          </div>
        );
      })}
    </div>
  );
}

/** Size, weight and colour of a cloud word from its share r of the top word's count. */
export function cloudStyle(r: number): CSSProperties {
  return {
    fontSize: `${0.9 + r * 1.8}rem`,
    opacity: 0.55 + r * 0.45,
    fontWeight: r > 0.6 ? 500 : 400,
    fontStyle: r > 0.4 ? "italic" : "normal",
    // A variable, not `color`, so the hover colour still wins.
    ["--word-color" as string]: r > 0.7 ? "var(--terra)" : "var(--ink-soft)",
  };
}

function WordCloud({ words }: { words: readonly WordCount[] }) {
  const m = words[0]?.count || 1;
  return (
    <div className="word-cloud-wrap">
      <div className="word-cloud" data-testid="word-cloud">
        {words.map((w) => (
          <EtymologyWord key={w.word} word={w.word} count={w.count} style={cloudStyle(w.count / m)} />
        ))}
      </div>
      <p className="word-cloud-note">
        The words you reach for again. <span className="terra">Hover</span> any word for its origin and root meaning.
      </p>
    </div>
  );
}
