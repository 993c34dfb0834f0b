// The vault's trash: what was deleted in the last 30 days, each to restore or to delete for good.
import { useCallback, useEffect, useState } from "react";
import type { TrashAccess } from "../../base/screenProps";
import type { TrashItem } from "../../base/types";
import { ArmedButton } from "../../journal/ArmedButton";
import { shortDate } from "../../journal/dayText";
import { rowExcerpt } from "./vaultList";

const DAY_S = 86_400;
const KEPT_DAYS = 30;

/** Whole days an item has left before it goes for good. */
export function daysLeft(deletedAt: number, nowS: number): number {
  return Math.max(0, KEPT_DAYS - Math.floor((nowS - deletedAt) / DAY_S));
}

const textOf = (item: TrashItem): string => {
  const r = item.record as unknown as Record<string, unknown>;
  return typeof r.text === "string" ? r.text : typeof r.entryText === "string" ? r.entryText : "";
};

export function TrashList({ trash }: { trash: TrashAccess }) {
  const [items, setItems] = useState<TrashItem[] | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [now] = useState(() => Math.floor(Date.now() / 1000));
  const reload = useCallback(() => trash.load().then(setItems), [trash]);
  useEffect(() => {
    void reload();
  }, [reload]);

  const act = (run: (item: TrashItem) => Promise<boolean>, item: TrashItem, what: string) =>
    void run(item).then((ok) => {
      setFailed(ok ? null : what);
      return reload();
    });

  if (items === null) return <p className="vault-empty">opening the trash…</p>;
  if (items.length === 0) return <p className="vault-empty" data-testid="trash-empty">The trash is empty.</p>;
  return (
    <div className="trash-list" data-testid="trash-list">
      <p className="subline">deleted in the last {KEPT_DAYS} days · kept sealed, then gone for good</p>
      {failed && <p className="error-text" role="alert">{failed}</p>}
      {items.map((item) => (
        <div key={`${item.kind}:${item.record.id}:${item.record.date}`} className="trash-row" data-testid="trash-row"
          data-id={item.record.id}>
          <div className="row-date">
            <div className="row-monthday">{shortDate(item.record.date)}</div>
            <div className="meta-label">{item.kind}</div>
          </div>
          <div className="row-text">
            <div className="row-excerpt">{rowExcerpt(textOf(item))}</div>
            <div className="meta-label">{daysLeft(item.deleted_at, now)} days left</div>
          </div>
          <div className="trash-actions">
            <button className="btn btn-ghost small" data-testid="trash-restore"
              onClick={() => act(trash.restore, item, "It could not be restored; it stays in the trash.")}>
              restore
            </button>
            <ArmedButton testId="trash-delete" armedText="click again to delete forever"
              onConfirm={() => act(trash.erase, item, "It could not be deleted; it stays in the trash.")}>
              delete forever
            </ArmedButton>
          </div>
        </div>
      ))}
    </div>
  );
}
