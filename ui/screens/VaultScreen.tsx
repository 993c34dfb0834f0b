import { memo, useMemo, useRef, useState } from "react";
import { Check, Search, Trash2 } from "lucide-react";
import type { VaultListProps } from "../base/screenProps";
import type { Entry } from "../base/types";
import { monthDay } from "../journal/dayText";
import { ARM_MS, useTimedFlag } from "../journal/useTimedFlag";
import {
  offerSelectAll, prepareList, rowExcerpt, toggleId, weatherWord, wordCountOf,
} from "./vault/vaultList";
import { useWindowedRows } from "./vault/useWindow";
import { TrashList } from "./vault/TrashList";
import { parseQuery } from "../journal/searchQuery";
import { Marked } from "./vault/Marked";
import { CalendarView } from "./vault/CalendarView";
import "./vault/vault.css";
import { counted, formatCount } from "../base/numbers";

const ROW_HEIGHT = 110;

const Row = memo(function Row({ entry, top, selecting, selected, onClick, words }: {
  entry: Entry; top: number; selecting: boolean; selected: boolean; onClick: (e: Entry) => void; words: string[];
}) {
  const weather = weatherWord(entry.metrics?.valence);
  return (
    <div className={`vault-row${selecting ? " selecting" : ""}${selected ? " selected" : ""}`} style={{ top, height: ROW_HEIGHT }}
      role="button" tabIndex={0} data-testid="vault-row" data-id={entry.id} onClick={() => onClick(entry)}
      onKeyDown={(ev) => {
        if (ev.key === "Enter" || ev.key === " ") {
          ev.preventDefault();
          onClick(entry);
        }
      }}>
      {selecting && (
        <span className="row-check" data-testid="row-check">{selected && <Check size={11} strokeWidth={3} />}</span>
      )}
      <div className="row-date">
        <div className="row-monthday">{monthDay(entry.date)}</div>
        <div className="row-year">{(entry.date ?? "").slice(0, 4)}</div>
      </div>
      <div className="row-text">
        <div className="row-excerpt">
          <Marked text={rowExcerpt(entry.text)} words={words} />
          {entry.attachments?.length ? (
            // Drawn by CSS alone: an icon's SVG in every such row made a list of them draw a fifth slower.
            <span className="photo-mark" data-testid="row-photo-mark" role="img"
              title={counted(entry.attachments.length, "photo", "photos")}
              aria-label={`with ${counted(entry.attachments.length, "photo", "photos")}`} />
          ) : null}
        </div>
        {entry.tags?.length > 0 && (
          <div className="row-tags">
            {entry.tags.map((t) => (
              <span key={t} className="chip small-chip">
                <span className="visually-hidden">tag: </span>
                {t}
              </span>
            ))}
          </div>
        )}
      </div>
      <div className="row-meta">
        <div><span className="row-words">{formatCount(wordCountOf(entry))}</span> words</div>
        <div className={`row-weather weather-${weather}`}>{weather}</div>
      </div>
    </div>
  );
});

export function VaultScreen({ entries, onOpenEntry, onDeleteMany, trash, onSearchWords }: VaultListProps) {
  const [showTrash, setShowTrash] = useState(false);
  const [showMonth, setShowMonth] = useState(false);
  const [search, setSearch] = useState("");
  const [tags, setTags] = useState<string[]>([]);
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<Set<string>>(() => new Set());
  const [armed, arm, disarm] = useTimedFlag(ARM_MS);
  const listRef = useRef<HTMLDivElement>(null);

  // The search runs in the keystroke's own task: it reads packed masks and only the texts that can
  // match, quick enough at any journal size, and a deferred second pass would let other work in.
  const query = search;
  const list = useMemo(() => prepareList(entries), [entries]);
  const chips = list.counts;
  const visible = useMemo(
    () => list.search(query, tags),
    [list, query, tags],
  );
  const words = useMemo(() => parseQuery(query).words, [query]);
  const filtered = visible !== list.sorted;
  const toggleTag = (t: string) => setTags((ts) => (ts.includes(t) ? ts.filter((x) => x !== t) : [...ts, t]));
  const range = useWindowedRows(listRef, visible.length, ROW_HEIGHT);

  const stopSelecting = () => {
    setSelecting(false);
    setSelected(new Set());
    disarm();
  };

  const rowClick = useMemo(
    () => (e: Entry) => {
      if (selecting) setSelected((s) => toggleId(s, e.id));
      else onOpenEntry(e);
    },
    [selecting, onOpenEntry],
  );

  const del = () => {
    if (selected.size === 0) return;
    if (!armed) {
      arm();
      return;
    }
    onDeleteMany([...selected]);
    stopSelecting();
  };

  const rows = visible.slice(range.start, range.end).map((e, k) => (
    <Row key={e.id} entry={e} top={(range.start + k) * ROW_HEIGHT} selecting={selecting} selected={selected.has(e.id)} onClick={rowClick} words={words} />
  ));

  return (
    <section className="screen vault" data-testid="screen-vault">
      <header className="vault-head">
        <h1 className="heading">The <em>Vault</em></h1>
        <span className="spacer" />
        {!showTrash && (
          <button className={showMonth ? "btn btn-ghost small active" : "btn btn-ghost small"} data-testid="vault-calendar"
            aria-pressed={showMonth} onClick={() => setShowMonth((m) => !m)}>
            {showMonth ? "hide the month" : "month"}
          </button>
        )}
        {trash && (
          <button className={showTrash ? "btn btn-ghost small active" : "btn btn-ghost small"} data-testid="vault-trash"
            aria-pressed={showTrash} onClick={() => setShowTrash((t) => !t)}>
            {showTrash ? "back to the entries" : "trash"}
          </button>
        )}
        {!showTrash && (
          <button className="btn btn-ghost small" data-testid="vault-select" onClick={() => (selecting ? stopSelecting() : setSelecting(true))}>
            {selecting ? "cancel" : "select"}
          </button>
        )}
      </header>
      {showTrash && trash ? <TrashList trash={trash} /> : <>
      <p className="subline" data-testid="vault-count">
        {filtered
          ? `${formatCount(visible.length)} of ${formatCount(entries.length)} entries`
          : `${counted(entries.length, "entry", "entries")} · encrypted at rest · sorted by date`}
      </p>

      {showMonth && (
        <CalendarView totals={list.days()} onPickDay={(day) => {
          const q = `from:${day} to:${day}`;
          setSearch(q);
          onSearchWords?.([]);
        }} />
      )}

      <div className="vault-search">
        <Search size={15} className="ink-faint" />
        <input className={search ? "search-input" : "search-input empty"} placeholder="search the vault…" value={search}
          data-testid="vault-search" aria-label="search the vault"
          title={'words in any order, "a phrase", -word, tag:name, mood:1…5, from:/to:YYYY-MM-DD, on:MM-DD'}
          onChange={(e) => {
            setSearch(e.target.value);
            onSearchWords?.(parseQuery(e.target.value).words);
          }} />
      </div>

      <div className="tag-chips vault-tags">
        <button className={tags.length === 0 ? "chip active" : "chip"} aria-pressed={tags.length === 0} data-testid="vault-tag-all"
          onClick={() => setTags([])}>all</button>
        {chips.map(({ tag: t, count }) => (
          <button key={t} className={tags.includes(t) ? "chip active" : "chip"} data-testid={`vault-tag-${t}`}
            aria-label={`tag: ${t} ${formatCount(count)}`} aria-pressed={tags.includes(t)} onClick={() => toggleTag(t)}>
            {t} <span className="chip-count">{formatCount(count)}</span>
          </button>
        ))}
      </div>

      {selecting && (
        <div className="selection-bar" data-testid="selection-bar">
          <span><b data-testid="selected-count">{formatCount(selected.size)}</b> selected</span>
          {offerSelectAll(visible, selected) && (
            <button className="btn btn-ghost small" data-testid="select-all-visible"
              onClick={() => setSelected(new Set(visible.map((e) => e.id)))}>
              select all {formatCount(visible.length)} visible
            </button>
          )}
          <span className="spacer" />
          <button className="btn btn-ghost small delete-many" disabled={selected.size === 0} data-testid="delete-selected" onClick={del}>
            <Trash2 size={13} />{" "}
            {armed ? <span className="terra italic">click again to delete {selected.size}</span>
              : `delete ${selected.size > 0 ? selected.size : ""}`}
          </button>
        </div>
      )}

      {visible.length === 0 ? (
        <p className="vault-empty" data-testid="vault-empty">Nothing here yet. The page is patient.</p>
      ) : (
        <div ref={listRef} className="vault-list" data-testid="vault-list" data-visible={visible.length}
          style={{ height: visible.length * ROW_HEIGHT }}>
          {rows}
        </div>
      )}
      </>}
    </section>
  );
}
