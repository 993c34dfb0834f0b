// The Vault's month view: days with entries marked, darker for more words; a day's click lists it.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { ChevronLeft, ChevronRight } from "lucide-react";
import { todayKey } from "../../base/helpers";
import { monthGrid, shade, shiftMonth, stepDay, streaksOf, type DayTotal } from "./calendar";
import { counted } from "../../base/numbers";

const WEEKDAYS = ["mon", "tue", "wed", "thu", "fri", "sat", "sun"];
const WEEKDAY_NAMES = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"];
const monthName = new Intl.DateTimeFormat("en-US", { month: "long", year: "numeric" });
const dayName = new Intl.DateTimeFormat("en-US", { weekday: "long", month: "long", day: "numeric", year: "numeric" });
const plural = (n: number, one: string) => counted(n, one, `${one}s`);

const monthOf = (day: string) => ({ year: Number(day.slice(0, 4)), month: Number(day.slice(5, 7)) });

/**
 * `totals`: entries and words per day, kept with the list they were made of. The days are one grid
 * for the keyboard: a single day takes Tab, arrows and Home / End / Page Up / Page Down move it
 * (across months too), Enter or Space lists it.
 */
export function CalendarView({ totals, onPickDay }: { totals: Map<string, DayTotal>; onPickDay: (day: string) => void }) {
  const today = todayKey();
  const [at, setAt] = useState(() => monthOf(today));
  // The day that takes Tab, and the one whose entries are listed.
  const [focus, setFocus] = useState(today);
  const [picked, setPicked] = useState<string | null>(null);
  const moved = useRef(false);
  const grid = useRef<HTMLTableElement>(null);
  const runs = streaksOf(totals, today);
  const weeks = monthGrid(at.year, at.month);
  const shown = `${String(at.year).padStart(4, "0")}-${String(at.month).padStart(2, "0")}`;
  // A month moved to by its buttons offers today, or its first day.
  const active = focus.slice(0, 7) === shown ? focus : today.slice(0, 7) === shown ? today : `${shown}-01`;
  const move = (by: number) => setAt((a) => shiftMonth(a.year, a.month, by));

  useEffect(() => {
    if (!moved.current) return;
    moved.current = false;
    grid.current?.querySelector<HTMLButtonElement>(`[data-day="${active}"]`)?.focus();
  }, [active]);

  const pick = (day: string) => {
    if (!totals.has(day)) return;
    setFocus(day);
    setPicked(day);
    onPickDay(day);
  };

  // Enter and Space are the day's own button's.
  const onKey = (ev: KeyboardEvent) => {
    const next = stepDay(active, ev.key, ev.shiftKey);
    if (!next) return;
    ev.preventDefault();
    moved.current = true;
    setFocus(next);
    if (next.slice(0, 7) !== shown) setAt(monthOf(next));
  };

  const title = monthName.format(new Date(at.year, at.month - 1, 1));
  return (
    <div className="calendar" data-testid="calendar">
      <div className="calendar-head">
        <button className="btn btn-ghost small" aria-label="the month before" data-testid="calendar-prev" onClick={() => move(-1)}>
          <ChevronLeft size={14} />
        </button>
        <button className="calendar-month" data-testid="calendar-month" title="back to this month"
          onClick={() => setAt(monthOf(today))}>
          {title}
        </button>
        <button className="btn btn-ghost small" aria-label="the month after" data-testid="calendar-next" onClick={() => move(1)}>
          <ChevronRight size={14} />
        </button>
      </div>
      <p className="italic calendar-streak" data-testid="calendar-streak">
        {runs.current > 0 ? `${plural(runs.current, "day")} in a row` : "no streak just now"} · the longest, {plural(runs.longest, "day")}
      </p>
      <table className="calendar-grid" role="grid" aria-label={title} data-testid="calendar-grid" ref={grid} onKeyDown={onKey}>
        <thead>
          <tr>{WEEKDAYS.map((d, i) => <th key={d} scope="col" abbr={WEEKDAY_NAMES[i]} className="meta-label">{d}</th>)}</tr>
        </thead>
        <tbody>
          {weeks.map((week, i) => (
            <tr key={i}>
              {week.map((day, k) => {
                if (!day) return <td key={k} role="gridcell" />;
                const t = totals.get(day);
                const label = `${dayName.format(new Date(at.year, at.month - 1, Number(day.slice(8))))}: ${t ? (t.entries === 1 ? "1 entry" : `${t.entries} entries`) : "nothing written"}`;
                return (
                  <td key={k} role="gridcell" aria-selected={day === picked}>
                    <button className={`calendar-day shade-${shade(t)}${day === today ? " today" : ""}`} data-testid="calendar-day"
                      data-day={day} aria-label={label} title={label} aria-disabled={!t} aria-current={day === today ? "date" : undefined}
                      tabIndex={day === active ? 0 : -1} onFocus={() => setFocus(day)} onClick={() => pick(day)}>
                      {Number(day.slice(8))}
                    </button>
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
