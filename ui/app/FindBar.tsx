// Find on page. Inside the shell the webview's own find does the work; in a plain browser
// window.find stands in where it exists.
import { Search } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { desktop } from "../base/backend";

type BrowserFind = (q: string, caseSensitive: boolean, backwards: boolean, wrap: boolean) => boolean;

async function findOnPage(query: string, backwards: boolean): Promise<number> {
  const found = desktop.find(query, backwards);
  if (found) return found;
  const find = (window as unknown as { find?: BrowserFind }).find;
  if (!query || typeof find !== "function") return 0;
  return find.call(window, query, false, backwards, true) ? 1 : 0;
}

function clearFindHighlights(): void {
  desktop.findClear();
  window.getSelection?.()?.removeAllRanges();
}

export function FindBar({
  query,
  setQuery,
  onClose,
  focusKey = 0,
}: {
  query: string;
  setQuery: (q: string) => void;
  onClose: () => void;
  /** Changes each time the shortcut is pressed, so a second press selects the field again. */
  focusKey?: number;
}) {
  const input = useRef<HTMLInputElement>(null);
  const [noMatch, setNoMatch] = useState(false);

  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, [focusKey]);

  const search = async (backwards: boolean) => {
    let count = 0;
    try {
      count = await findOnPage(query, backwards);
    } catch (err) {
      console.error("find:", err);
    }
    setNoMatch(query !== "" && count === 0);
    // Keep typing in the field after the page moved to the match.
    input.current?.focus();
  };

  return (
    <div className="find-bar" role="search" data-testid="find-bar">
      <Search size={13} strokeWidth={1.6} />
      <input
        ref={input}
        placeholder="find on page · Enter"
        value={query}
        onChange={(e) => {
          setQuery(e.target.value);
          setNoMatch(false);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            void search(e.shiftKey);
          } else if (e.key === "Escape") {
            e.preventDefault();
            onClose();
          }
        }}
        data-testid="find-input"
      />
      {noMatch && (
        <span className="no-match" data-testid="find-no-match">
          no match
        </span>
      )}
      <button className="find-btn" title="previous (Shift+Enter)" onClick={() => void search(true)} data-testid="find-prev">
        ↑
      </button>
      <button className="find-btn" title="next (Enter)" onClick={() => void search(false)} data-testid="find-next">
        ↓
      </button>
      <button className="find-btn" title="close (Esc)" onClick={onClose} data-testid="find-close">
        ×
      </button>
    </div>
  );
}

/** Ctrl/Cmd-F opens the bar while `active`, and never the webview's own find. */
export function useFindBar(active: boolean) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [focusKey, setFocusKey] = useState(0);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "f") {
        e.preventDefault();
        if (active) {
          setOpen(true);
          setFocusKey((n) => n + 1);
        }
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [active]);

  const close = useCallback(() => {
    setOpen(false);
    clearFindHighlights();
  }, []);

  const bar = open ? <FindBar query={query} setQuery={setQuery} onClose={close} focusKey={focusKey} /> : null;
  return { bar, close };
}
