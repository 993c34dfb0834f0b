// Echoes: the river, a daily draw of quotations shown three at a time.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { CSSProperties, WheelEvent } from "react";
import type { RiverQuote } from "../data/river";
import { installId, local, todayKey } from "../base/helpers";
import { BackendError, errorText } from "../base/backend";
import type { EchoesProps } from "../base/screenProps";
import {
  PROGRESS_KEY, SAVED_KEY, arrivalPage, dailyDraw, pageCaption, pageCount, pageOf, placement, readSaved,
  riverQuoteText, riverReflection, swipeTurn, writeProgress, yearDisplay,
} from "./river";
import "./echoes.css";

function isTextField(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || (el as HTMLElement).isContentEditable === true;
}

function QuoteCard({
  quote, saved, unsaved, style, onSave, onReflect,
}: {
  quote: RiverQuote;
  saved: boolean;
  /** Why the last save of this quote failed, or null. */
  unsaved: string | null;
  style: CSSProperties;
  onSave: (q: RiverQuote) => void;
  onReflect: (q: RiverQuote) => void;
}) {
  return (
    <article className="rv-card fade-up" style={style} data-testid="river-card" data-quote-id={quote.id}>
      <p className="rv-text">
        <span className="rv-open" aria-hidden="true">“</span>
        {quote.text}”
      </p>
      <div className="rv-foot">
        <div className="rv-cite">
          <span className="rv-author">{quote.author}</span>
          <span className="rv-faint">
            {" · "}
            {quote.source}
            {" · "}
            {yearDisplay(quote.year)}
          </span>
        </div>
        <div className="rv-actions">
          {saved ? (
            <button className="rv-action saved" disabled title="saved to your reflections" data-testid="river-saved">
              ✓ saved
            </button>
          ) : (
            <button
              className="rv-action"
              title="save to your reflections"
              onClick={() => onSave(quote)}
              data-testid="river-save"
            >
              save
            </button>
          )}
          <span className="rv-dot" aria-hidden="true">·</span>
          <button
            className="rv-action"
            title="open this quote in the Playground to reflect on it"
            aria-label="reflect on this quote in the Playground"
            onClick={() => onReflect(quote)}
            data-testid="river-reflect"
          >
            reflect
          </button>
        </div>
      </div>
      {unsaved !== null && (
        <p className="rv-unsaved" role="alert" data-testid="river-unsaved">
          not saved — {unsaved} ·{" "}
          <button className="rv-action" onClick={() => onSave(quote)} data-testid="river-retry">retry</button>
        </p>
      )}
    </article>
  );
}

export function EchoesScreen({ onKeep, onReflectInPlayground }: EchoesProps) {
  const [dayKey, setDayKey] = useState(todayKey);
  const install = useMemo(() => installId(), []);
  const draw = useMemo(() => dailyDraw(install, dayKey), [install, dayKey]);
  const pages = pageCount(draw.length);
  const [page, setPage] = useState(() => arrivalPage(local.get(PROGRESS_KEY), dayKey, pages));
  const [saved, setSaved] = useState<Set<string>>(readSaved);
  const [unsaved, setUnsaved] = useState<{ id: string; reason: string } | null>(null);
  const lastSwipe = useRef<number | null>(null);

  // A new day brings a new draw, from its first page.
  useEffect(() => {
    const timer = setInterval(() => {
      const now = todayKey();
      if (now !== dayKey) {
        setDayKey(now);
        setPage(0);
      }
    }, 30_000);
    return () => clearInterval(timer);
  }, [dayKey]);

  useEffect(() => {
    writeProgress(dayKey, page);
  }, [dayKey, page]);

  const next = useCallback(() => setPage((p) => (p < pages - 1 ? p + 1 : p)), [pages]);
  const prev = useCallback(() => setPage((p) => (p > 0 ? p - 1 : p)), []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey || isTextField(document.activeElement)) return;
      if (e.key === "ArrowRight" || e.key === "ArrowDown") {
        e.preventDefault();
        next();
      } else if (e.key === "ArrowLeft" || e.key === "ArrowUp") {
        e.preventDefault();
        prev();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [next, prev]);

  const onWheel = (e: WheelEvent) => {
    const turn = swipeTurn(e.deltaX, e.deltaY, e.timeStamp, lastSwipe.current);
    if (turn === 0) return;
    lastSwipe.current = e.timeStamp;
    if (turn > 0) next();
    else prev();
  };

  const keep = async (quote: RiverQuote) => {
    setUnsaved(null);
    const outcome = await onKeep(riverReflection(quote, todayKey(), Date.now()));
    if (outcome instanceof BackendError) {
      setUnsaved({ id: quote.id, reason: errorText(outcome, "the vault did not take it") });
      return;
    }
    setSaved((before) => {
      const nextSet = new Set(before).add(quote.id);
      try {
        localStorage.setItem(SAVED_KEY, JSON.stringify([...nextSet]));
      } catch (err) {
        console.error("save river quote failed:", err);
      }
      return nextSet;
    });
  };

  const last = page >= pages - 1;
  const cards = pageOf(draw, page);

  return (
    <section className="screen rv-screen" data-testid="screen-echoes" onWheel={onWheel}>
      <header className="rv-head">
        <h1 className="rv-kicker">The river</h1>
        <p className="rv-sub">a daily current of words from those who came before</p>
      </header>

      <div className="rv-spread" key={page} data-testid="river-spread" data-page={page}>
        {cards.map((quote, slot) => (
          <QuoteCard
            key={quote.id}
            quote={quote}
            saved={saved.has(quote.id)}
            unsaved={unsaved?.id === quote.id ? unsaved.reason : null}
            style={placement(page, slot)}
            onSave={(q) => void keep(q)}
            onReflect={(q) => onReflectInPlayground(riverQuoteText(q))}
          />
        ))}
      </div>

      <nav className="rv-nav">
        <button
          className="rv-arrow"
          onClick={prev}
          disabled={page === 0}
          aria-label="Previous draw"
          data-testid="river-prev"
        >
          ←
        </button>
        <span className="rv-caption" data-testid="river-caption">
          {pageCaption(page, pages)}
        </span>
        <button className="rv-arrow" onClick={next} disabled={last} aria-label="Next draw" data-testid="river-next">
          →
        </button>
      </nav>
      <p className="rv-hint">← → arrow keys, or swipe</p>
      {last && (
        <p className="rv-closing" data-testid="river-closing">
          this is today's river.
          <br />
          it returns at midnight.
        </p>
      )}
    </section>
  );
}
