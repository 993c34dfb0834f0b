// What the window says about the other device, apart from React.
import type { MergeReport, SyncStatus } from "./syncBackend";
import { counted, formatCount } from "../base/numbers";

const plural = counted;

/** The notice after a merge, or null when there is nothing the user needs to hear. */
export function mergeNotice(report: MergeReport): string | null {
  const parts: string[] = [];
  const n = report.entries.length;
  if (n > 0) {
    parts.push(
      `${plural(n, "entry was", "entries were")} changed on two devices while they were apart. ` +
        `Both versions are kept: the other device's version is a second entry of the same day, tagged "other device". ` +
        `Delete whichever you do not need.`,
    );
  }
  const drafts = report.drafts ?? 0;
  if (drafts > 0) {
    parts.push(
      `${plural(drafts, "draft was", "drafts were")} written on two devices while they were apart. ` +
        `The earlier one is kept as an entry of its own, tagged "other device"; the draft is the later one.`,
    );
  }
  if (report.left.length > 0) {
    parts.push(
      `${plural(report.left.length, "copy", "copies")} from the other device could not be merged and ` +
        `${report.left.length === 1 ? "stays" : "stay"} in the vault folder untouched: ` +
        report.left.map((l) => `${l.name} (${l.reason})`).join("; "),
    );
  }
  return parts.length > 0 ? parts.join("\n\n") : null;
}

/** "a minute ago", "3 hours ago", or the date for anything older than a day. */
export function sinceText(iso: string | null, now: Date): string {
  if (!iso) return "nothing has arrived since the vault was opened";
  const then = new Date(iso);
  const s = Math.max(0, Math.round((now.getTime() - then.getTime()) / 1000));
  if (s < 45) return "just now";
  if (s < 90) return "a minute ago";
  const m = Math.round(s / 60);
  if (m < 60) return `${m} minutes ago`;
  const h = Math.round(m / 60);
  if (h < 24) return plural(h, "hour ago", "hours ago");
  return then.toLocaleString("en-US", { dateStyle: "medium", timeStyle: "short" });
}

/** One line on the synchronizer of this machine. */
export function statusLine(s: SyncStatus | null): string {
  if (!s || !s.configured) return "Give Syncthing's address and API key to see whether it keeps this folder.";
  if (!s.running) return `Syncthing is not answering at ${s.address}: ${s.reason ?? "unknown reason"}.`;
  if (!s.folder) return `Syncthing is running (device ${s.device}) but does not share the vault folder.`;
  const f = s.folder;
  const peers = `${formatCount(f.connected)} of ${plural(f.devices, "other device", "other devices")} connected`;
  const state = f.state === "idle" && !f.need_files ? "up to date" : `${f.state ?? "unknown"}${f.need_files ? `, ${plural(f.need_files, "file", "files")} to fetch` : ""}`;
  return `Syncthing is running and shares the vault folder "${f.label || f.id}": ${state}, ${peers}.`;
}
