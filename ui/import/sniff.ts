// What a picked file's text really is, judged from its first characters.

export type ContentKind = "zip" | "rtf" | "pdf" | "binary";

const SAMPLE = 2000;

/** "zip", "rtf", "pdf", "binary", or undefined for ordinary text. */
export function sniffContent(content: unknown): ContentKind | undefined {
  if (typeof content !== "string") return "binary";
  const head = content.slice(0, 8);
  if (head.startsWith("PK")) return "zip";
  if (head.startsWith("{\\rtf")) return "rtf";
  if (head.startsWith("%PDF")) return "pdf";
  const sample = content.slice(0, SAMPLE);
  let controls = 0;
  for (let i = 0; i < sample.length; i++) {
    const c = sample.charCodeAt(i);
    // Tab, line feed, vertical tab, form feed and carriage return are ordinary in text.
    if (c <= 8 || (c >= 14 && c <= 31)) controls++;
  }
  return controls > sample.length * 0.05 ? "binary" : undefined;
}
