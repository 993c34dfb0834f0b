// The open view's frame: side bar, top bar, and the quiet notices under it.
import { Lock, LockOpen } from "lucide-react";
import { useState } from "react";
import type { ReactNode } from "react";
import { inShell } from "../base/bridge";
import { Dialog } from "../base/Dialog";
import { todayKey } from "../base/helpers";
import { NAV_SCREENS } from "./screens";
import type { PrivacyMode, TabId, UnreadableRecord } from "../base/types";
import { counted } from "../base/numbers";

const PRIVACY_LABELS: Record<PrivacyMode, string> = {
  local: "LOCAL ONLY",
  mirror: "PRIVATE MIRROR · ZDR",
  future: "FULLY LOCAL · ON-DEVICE",
};

export function Sidebar({ active, onGo, onLock }: { active: TabId | null; onGo: (id: TabId) => void; onLock: () => void }) {
  return (
    <aside className="sidebar">
      <div className="brand">
        <span className="brand-dot" />
        <span className="brand-name">
          Vey<em>ra</em>
        </span>
        {!inShell() && <span className="preview-badge">preview</span>}
      </div>
      <nav className="nav">
        {NAV_SCREENS.map(({ id, label, icon: Icon }) => (
          <button
            key={id}
            className={`nav-item${active === id ? " active" : ""}`}
            onClick={() => onGo(id)}
            title={label}
            aria-current={active === id ? "page" : undefined}
            data-testid={`tab-${id}`}
          >
            <Icon size={16} strokeWidth={1.5} />
            <span className="nav-label">{label}</span>
          </button>
        ))}
        <div className="nav-divider" />
        <button className="nav-item" onClick={onLock} title="lock vault" data-testid="lock">
          <Lock size={16} strokeWidth={1.5} />
          <span className="nav-label">lock vault</span>
        </button>
      </nav>
      <div className="sidebar-foot">
        <div className="open-line">
          <LockOpen size={12} strokeWidth={1.6} />
          vault open
        </div>
        <div>v0.2 · prototype</div>
      </div>
    </aside>
  );
}


export function Topbar({
  privacyMode, entryCount, reflectionCount, onLock,
}: { privacyMode: PrivacyMode; entryCount: number; reflectionCount: number; onLock: () => void }) {
  return (
    <header className="topbar">
      <div className="topbar-left">
        <span className="breath-dot" />
        <span className={`mode-${privacyMode}`} data-testid="privacy-label">
          {PRIVACY_LABELS[privacyMode]}
        </span>
      </div>
      <div className="topbar-right">
        <span>{todayKey()}</span>
        <span data-testid="entry-count">{counted(entryCount, "entry", "entries")}</span>
        <span data-testid="reflection-count">{counted(reflectionCount, "reflection", "reflections")}</span>
        <button className="icon-button" onClick={onLock} title="Lock vault now" data-testid="quick-lock">
          <Lock size={14} strokeWidth={1.6} />
        </button>
      </div>
    </header>
  );
}

const unreadableLine = (n: number) => `${counted(n, "entry", "entries")} could not be opened`;

/** Records the vault skipped: one quiet line, and their names and reasons on request. */
export function UnreadableNotice({ records }: { records: UnreadableRecord[] }) {
  const [open, setOpen] = useState(false);
  if (records.length === 0) return null;
  return (
    <div className="unreadable-notice" data-testid="unreadable-notice">
      <button className="link-button" aria-expanded={open} onClick={() => setOpen((o) => !o)} data-testid="unreadable-toggle">
        {unreadableLine(records.length)}
        <span className="ink-mute"> · {open ? "hide" : "show which"}</span>
      </button>
      {open && (
        <ul className="unreadable-list" data-testid="unreadable-list">
          {records.map((r) => (
            <li key={r.name}>
              <span className="unreadable-name">{r.name}</span> — <span className="italic">{r.reason}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/** A message the user dismisses. */
export function NoticeDialog({ text, onClose }: { text: string; onClose: () => void }): ReactNode {
  return (
    <Dialog role="alertdialog" label="notice" className="danger" onCancel={onClose} cardTestId="notice">
      <p className="reading-text" style={{ whiteSpace: "pre-wrap" }}>
        {text}
      </p>
      <div className="dialog-actions">
        <button className="btn" onClick={onClose} data-testid="notice-dismiss">
          ok
        </button>
      </div>
    </Dialog>
  );
}
