// The metrics of a text as a small card: shown live in the composer and on the entry view.
import type { ReactNode } from "react";
import { HardDrive } from "lucide-react";
import type { Metrics } from "../base/types";
import { formatCount } from "../base/numbers";

function innerWeather(valence: number, wordCount: number): string {
  if (valence > 0.2) return "bright";
  if (valence < -0.2) return "heavy";
  return wordCount === 0 ? "—" : "mixed";
}

const pct = (x: number) => `${Math.max(0, Math.min(100, x))}%`;

function Row({ label, value, children }: { label: string; value: string; children?: ReactNode }) {
  return (
    <div className="lr-row">
      <div className="lr-head">
        <span className="meta-label">{label}</span>
        <span className="lr-value">{value}</span>
      </div>
      {children}
    </div>
  );
}

export function LiveReadingPanel({ metrics }: { metrics?: Partial<Metrics> | null }) {
  const m = metrics ?? {};
  const num = (v: unknown, dflt = 0) => (typeof v === "number" && Number.isFinite(v) ? v : dflt);
  const wordCount = num(m.wordCount);
  const valence = num(m.valence);
  const selfFocus = num(m.selfFocus);
  const intensity = num(m.intensity);
  const futureRatio = num(m.futureRatio, 0.5);
  const pastCount = num(m.pastCount);
  const futureCount = num(m.futureCount);
  const questionDensity = num(m.questionDensity);
  const richness = num(m.richness);

  return (
    <div className="card tight live-panel" data-testid="live-reading">
      <div className="card-title">Live reading</div>
      <Row label="Words" value={formatCount(wordCount)} />
      <Row label="Inner weather" value={innerWeather(valence, wordCount)}>
        <div className="div-bar">
          <span className="div-bar-tick" />
          <span className="div-bar-dot" style={{ left: pct(((valence + 1) / 2) * 100) }} />
        </div>
        <div className="bar-ends">
          <span>heavy</span>
          <span>bright</span>
        </div>
      </Row>
      <Row label="Self-focus" value={`${(selfFocus * 100).toFixed(1)}%`}>
        <div className="bar">
          <div className="bar-fill" style={{ width: pct(selfFocus * 600) }} />
        </div>
      </Row>
      <Row label="Intensity" value={`${(intensity * 100).toFixed(1)}%`}>
        <div className="bar">
          <div className="bar-fill" style={{ width: pct(intensity * 600) }} />
        </div>
      </Row>
      <Row label="Time orientation" value={`${pastCount}p · ${futureCount}f`}>
        <div className="bar-split">
          <div className="past" style={{ width: pct((1 - futureRatio) * 100) }} />
          <div className="future" style={{ width: pct(futureRatio * 100) }} />
        </div>
        <div className="bar-ends">
          <span>past</span>
          <span>future</span>
        </div>
      </Row>
      <Row label="Question density" value={questionDensity.toFixed(2)} />
      <Row label="Vocabulary range" value={`${(richness * 100).toFixed(0)}%`} />
      <div className="lr-foot">
        <HardDrive size={11} strokeWidth={1.5} />
        computed locally
      </div>
    </div>
  );
}
