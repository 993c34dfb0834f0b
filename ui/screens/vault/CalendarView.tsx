// The Vault's month view: days with entries marked, darker for more words; a day's click lists it.
import { useState } from "react";
import { ChevronLeft, ChevronRight } from "lucide-react";
import { todayKey } from "../../base/helpers";
import { monthGrid, shade, shiftMonth, streaksOf, type DayTotal } from "./calendar";
import { counted } from "../../base/numbers";

const WEEKDAYS = ["mon", "tue", "wed", "thu", "fri", "sat", "sun"];
const monthName = new Intl.DateTimeFormat("en-US", { month: "long", year: "numeric" });
const dayName = new Intl.DateTimeFormat("en-US", { weekday: "long", month: "long", day: "numeric", year: "numeric" });
const plural = (n: number, one: string) => counted(n, one, `${one}s`);

/** `totals`: entries and words per day, kept with the list they were made of. */
export function CalendarView({ totals, onPickDay }: { totals: Map<string, DayTotal>; onPickDay: (day: string) => void }) {
  const today = todayKey();
  const [at, setAt] = useState(() => ({ year: Number(today.slice(0, 4)), month: Number(today.slice(5, 7)) }));
  const runs = streaksOf(totals, today);
  const weeks = monthGrid(at.year, at.month);
  const move = (by: number) => setAt((a) => shiftMonth(a.year, a.month, by));
  return (
    <div className="calendar" data-testid="calendar">
      <div className="calendar-head">
        <button className="btn btn-ghost small" aria-label="the month before" data-testid="calendar-prev" onClick={() => move(-1)}>
          <ChevronLeft size={14} />
        </button>
        <button className="calendar-month" data-testid="calendar-month" title="back to this month"
          onClick={() => setAt({ year: Number(today.slice(0, 4)), month: Number(today.slice(5, 7)) })}>
          {monthName.format(new Date(at.year, at.month - 1, 1))}
        </button>
        <button className="btn btn-ghost small" aria-label="the month after" data-testid="calendar-next" onClick={() => move(1)}>
          <ChevronRight size={14} />
        </button>
      </div>
      <p className="italic calendar-streak" data-testid="calendar-streak">
        {runs.current > 0 ? `${plural(runs.current, "day")} in a row` : "no streak just now"} · the longest, {plural(runs.longest, "day")}
      </p>
      <table className="calendar-grid">
        <thead>
          <tr>{WEEKDAYS.map((d) => <th key={d} scope="col" className="meta-label">{d}</th>)}</tr>
        </thead>
        <tbody>
          {weeks.map((week, i) => (
            <tr key={i}>
              {week.map((day, k) => {
                if (!day) return <td key={k} />;
                const t = totals.get(day);
                const label = `${dayName.format(new Date(at.year, at.month - 1, Number(day.slice(8))))}: ${t ? (t.entries === 1 ? "1 entry" : `${t.entries} entries`) : "nothing written"}`;
                return (
                  <td key={k}>
                    <button className={`calendar-day shade-${shade(t)}${day === today ? " today" : ""}`} data-testid="calendar-day"
                      data-day={day} aria-label={label} title={label} disabled={!t} onClick={() => onPickDay(day)}>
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
