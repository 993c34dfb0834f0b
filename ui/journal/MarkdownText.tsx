// An entry's text drawn as Markdown, with the search's words marked in what is shown.
import { useLayoutEffect, useMemo, useRef } from "react";
import { renderMarkdown } from "./markdown";
import { highlightRanges } from "./searchQuery";

/** Wraps each marked stretch of the element's text nodes in <mark>. */
function markWords(root: HTMLElement, words: string[]): void {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n as Text);
  for (const node of nodes) {
    const text = node.data;
    const ranges = highlightRanges(text, words);
    if (ranges.length === 0) continue;
    const frag = document.createDocumentFragment();
    let at = 0;
    for (const [s, e] of ranges) {
      if (s > at) frag.append(text.slice(at, s));
      const mark = document.createElement("mark");
      mark.className = "search-mark";
      mark.textContent = text.slice(s, e);
      frag.append(mark);
      at = e;
    }
    if (at < text.length) frag.append(text.slice(at));
    node.replaceWith(frag);
  }
}

export function MarkdownText({ text, marks = [], className, testId }: {
  text: string; marks?: string[]; className?: string; testId?: string;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const html = useMemo(() => renderMarkdown(text), [text]);
  const key = marks.join("\u0000");
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.innerHTML = html; // markdown-it with raw HTML off: only its own markup
    if (key) markWords(el, key.split("\u0000"));
  }, [html, key]);
  return <div ref={ref} className={className} data-testid={testId} />;
}
