// Display blocks of the Patterns screen: rows, rate figures and bars, balance and pronoun bars,
// and the folding card.
import { useState } from "react";
import type { ReactNode } from "react";
import type { VoiceTotals } from "./patterns";
import { formatCount } from "../base/numbers";

export function PatternRow(props: { label: string; figure?: ReactNode; children?: ReactNode; desc?: ReactNode; testId?: string }) {
  return (
    <div className="pattern-row" data-testid={props.testId}>
      <div className="pattern-row-head">
        <span className="pattern-row-label">{props.label}</span>
        {props.figure !== undefined && <span className="pattern-row-figure">{props.figure}</span>}
      </div>
      <div className="pattern-row-body">{props.children}</div>
      {props.desc !== undefined && <p className="pattern-row-desc">{props.desc}</p>}
    </div>
  );
}

/** "n ÷ d as a percentage with two decimals · n"; 0 % when d is 0. */
export function rateText(n: number, d: number): string {
  const pct = d === 0 ? 0 : (n / d) * 100;
  return `${pct.toFixed(2)}% · ${formatCount(n)}`;
}

export function RateFigure({ n, d }: { n: number; d: number }) {
  return <span className="rate-figure">{rateText(n, d)}</span>;
}

export function rateFill(rate: number, fullScale = 0.05): number {
  if (fullScale <= 0) return 0;
  return Math.max(0, Math.min((rate / fullScale) * 100, 100));
}

export function RateBar({ rate, fullScale = 0.05 }: { rate: number; fullScale?: number }) {
  return (
    <div className="rate-bar">
      <div className="rate-bar-fill" style={{ width: `${rateFill(rate, fullScale)}%` }} />
    </div>
  );
}

export interface BalanceShares {
  s: number;
  c: number;
  leftWidth: number;
  rightWidth: number;
}

/** Shares of the total and the two bar parts, each part's width relative to the two together. */
export function balanceShares(left: number, right: number, total: number): BalanceShares {
  const s = total === 0 ? 0 : left / total;
  const c = total === 0 ? 0 : right / total;
  const f = s + c === 0 ? 1 : s + c;
  return { s, c, leftWidth: (s / f) * 100, rightWidth: (c / f) * 100 };
}

export function BalanceBar(props: { leftLabel: string; rightLabel: string; left: number; right: number; total: number }) {
  const { s, c, leftWidth, rightWidth } = balanceShares(props.left, props.right, props.total);
  return (
    <div className="balance-bar">
      <div className="balance-labels">
        <span>{`${props.leftLabel} · ${(s * 100).toFixed(2)}%`}</span>
        <span>{`${(c * 100).toFixed(2)}% · ${props.rightLabel}`}</span>
      </div>
      <div className="balance-track">
        <div className="balance-left" style={{ width: `${leftWidth}%` }} />
        <div className="balance-right" style={{ width: `${rightWidth}%` }} />
      </div>
    </div>
  );
}

const PRONOUNS = [
  { key: "i", name: "I", color: "var(--terra)" },
  { key: "we", name: "we", color: "var(--ink)" },
  { key: "you", name: "you", color: "var(--ink-mid)" },
  { key: "they", name: "they", color: "var(--ink-faint)" },
] as const;

export function PronounBar({ totals }: { totals: Pick<VoiceTotals, "i" | "we" | "you" | "they"> }) {
  const sum = totals.i + totals.we + totals.you + totals.they;
  if (sum === 0) return <p className="empty-note">not enough writing yet to read.</p>;
  return (
    <div className="pronoun-bar" data-testid="pronoun-bar">
      <div className="pronoun-track">
        {PRONOUNS.map((p) => (
          <div key={p.key} style={{ width: `${(totals[p.key] / sum) * 100}%`, background: p.color }} />
        ))}
      </div>
      <div className="pronoun-labels">
        {PRONOUNS.map((p) => (
          <span key={p.key}>
            <span style={{ color: p.color }}>{p.name}</span>
            {` · ${((totals[p.key] / sum) * 100).toFixed(0)}% · ${totals[p.key]}`}
          </span>
        ))}
      </div>
    </div>
  );
}

export function FoldingCard(props: { title: string; summary: string; children: ReactNode; testId?: string }) {
  const [open, setOpen] = useState(false);
  return (
    <section className={`card folding-card${open ? " open" : ""}`} data-testid={props.testId}>
      <button
        type="button"
        className="folding-head"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        data-testid={props.testId ? `${props.testId}-toggle` : undefined}
      >
        <span className="folding-titles">
          <span className="card-title">{props.title}</span>
          <span className="folding-summary">{props.summary}</span>
        </span>
        <span className="folding-arrow" aria-hidden>
          ↓
        </span>
      </button>
      {open && <div className="folding-body">{props.children}</div>}
    </section>
  );
}
