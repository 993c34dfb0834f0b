// A rough RTF-to-text conversion: drop the tables and ignorable groups, turn paragraph and line
// control words into breaks, decode escapes, strip everything else that looks like markup.

const STEPS: [RegExp, string | ((...m: string[]) => string)][] = [
  [/\{\\fonttbl[^{}]*?\}/g, ""],
  [/\{\\colortbl[^{}]*?\}/g, ""],
  [/\{\\stylesheet[^{}]*?\}/g, ""],
  [/\{\\info[^{}]*?\}/g, ""],
  [/\{\\\*[^{}]*?\}/g, ""],
  [/\\par[d]?\b/g, "\n"],
  [/\\line\b/g, "\n"],
  [/\\tab\b/g, "\t"],
  [/\\'([0-9a-fA-F]{2})/g, (_m, hex) => String.fromCharCode(parseInt(hex!, 16))],
  [
    /\\u(-?\d+)\??/g,
    (_m, num) => {
      const n = parseInt(num!, 10);
      return String.fromCharCode(n < 0 ? n + 65536 : n);
    },
  ],
  [/\\[a-zA-Z]+-?\d*\s?/g, ""],
  [/[{}]/g, ""],
  [/\n{3,}/g, "\n\n"],
];

export function rtfToText(source: string): string {
  let text = source;
  for (const [pattern, replacement] of STEPS) {
    text = typeof replacement === "string" ? text.replace(pattern, replacement) : text.replace(pattern, replacement);
  }
  return text.trim();
}
