// Windowing for long lists: only the rows near the viewport are mounted. Rows have a fixed
// height, so positions are arithmetic and a 10,000-entry journal costs a few dozen nodes.
import { useLayoutEffect, useState, type RefObject } from "react";

interface WindowRange {
  start: number;
  end: number; // exclusive
}

/** The rows to mount for a list whose top sits at listTop (page coordinates). */
function rowRange(count: number, rowHeight: number, listTop: number, scrollY: number, viewport: number, overscan = 6): WindowRange {
  if (count === 0) return { start: 0, end: 0 };
  const first = Math.floor((scrollY - listTop) / rowHeight) - overscan;
  const last = Math.ceil((scrollY + viewport - listTop) / rowHeight) + overscan;
  const start = Math.max(0, Math.min(count, first));
  const end = Math.max(start, Math.min(count, last));
  return { start, end };
}

function scrollParent(el: HTMLElement | null): HTMLElement | Window {
  for (let p = el?.parentElement ?? null; p; p = p.parentElement) {
    const oy = getComputedStyle(p).overflowY;
    if ((oy === "auto" || oy === "scroll") && p.scrollHeight > p.clientHeight) return p;
  }
  return window;
}

export function useWindowedRows(ref: RefObject<HTMLElement | null>, count: number, rowHeight: number): WindowRange {
  // Where the list stands in the visible area, measured on scroll and resize only: the rows follow
  // from it and the count, so a search that changes the count costs no layout and no second render.
  const [view, setView] = useState<{ offset: number; viewport: number } | null>(null);
  const shown = count > 0;

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const scroller = scrollParent(el);
    let frame = 0;
    const measure = () => {
      frame = 0;
      const rect = el.getBoundingClientRect();
      const viewport = scroller === window ? window.innerHeight : (scroller as HTMLElement).clientHeight;
      const top = scroller === window ? 0 : (scroller as HTMLElement).getBoundingClientRect().top;
      const next = { offset: top - rect.top, viewport: viewport || 1200 };
      setView((v) => (v && v.offset === next.offset && v.viewport === next.viewport ? v : next));
    };
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    measure();
    scroller.addEventListener("scroll", onScroll, { passive: true });
    window.addEventListener("resize", onScroll);
    return () => {
      scroller.removeEventListener("scroll", onScroll);
      window.removeEventListener("resize", onScroll);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [ref, shown, rowHeight]);

  const top = rowRange(count, rowHeight, 0, 0, 1200);
  if (!view) return top;
  const range = rowRange(count, rowHeight, 0, view.offset, view.viewport);
  // A list that shrank under the window shows from its top until the scroll settles and is measured.
  return range.start === range.end ? top : range;
}
