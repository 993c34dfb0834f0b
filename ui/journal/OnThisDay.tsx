import { History } from "lucide-react";
import { useMemo } from "react";
import type { Entry } from "../base/types";
import { onThisDay } from "./onThisDay";
import "./journal.css";

/** Earlier years' entries of today's month and day; renders nothing when there are none. */
export function OnThisDay({ entries, today, onOpenEntry }: {
  entries: Entry[];
  today: string;
  onOpenEntry?: (entry: Entry) => void;
}) {
  const items = useMemo(() => onThisDay(entries, today), [entries, today]);
  if (items.length === 0) return null;
  return (
    <div className="on-this-day" data-testid="on-this-day">
      <div className="section-title"><History size={12} /> on this day</div>
      <ul>
        {items.map(({ entry, year, firstLine }) => (
          <li key={`${entry.date}_${entry.id}`}>
            <button className="on-this-day-row" data-testid="on-this-day-item" onClick={() => onOpenEntry?.(entry)}>
              <span className="meta-label terra">{year}</span>
              <span className="italic">{firstLine || "—"}</span>
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
