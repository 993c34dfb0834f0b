import { useEffect, useState } from "react";
import { keep, type TaskProgress } from "./keepBackend";
import { formatCount } from "../base/numbers";

export const PROGRESS_POLL_MS = 150;

/** Polls the backend's progress while `active`; null between tasks. */
export function useTaskProgress(active: boolean): TaskProgress | null {
  const [progress, setProgress] = useState<TaskProgress | null>(null);
  useEffect(() => {
    if (!active) return;
    let live = true;
    const tick = () => {
      keep.progress().then(
        (p) => live && setProgress(p),
        () => undefined,
      );
    };
    tick();
    const t = setInterval(tick, PROGRESS_POLL_MS);
    return () => {
      live = false;
      clearInterval(t);
      setProgress(null); // the next task starts from nothing
    };
  }, [active]);
  return active ? progress : null;
}

export function ProgressBar({ progress, label }: { progress: TaskProgress | null; label: string }) {
  const total = progress?.total ?? 0;
  const done = Math.min(progress?.done ?? 0, total);
  const pct = total > 0 ? Math.round((done / total) * 100) : 0;
  return (
    <div className="keep-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct}
      data-testid="keep-progress">
      <div className="bar">
        <div className={total > 0 ? "bar-fill" : "bar-fill keep-waiting"} style={{ width: total > 0 ? `${pct}%` : "30%" }} />
      </div>
      <span className="caption">
        {label}
        {total > 0 ? ` · ${formatCount(done)} of ${formatCount(total)}` : "…"}
      </span>
    </div>
  );
}
