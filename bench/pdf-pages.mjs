// A long PDF written by hand for the benchmarks: one dated day per page under a running header
// and a page number, in Helvetica, uncompressed. Kept small in code; the file is made at run time.
import fs from "node:fs";

const WORDS = ("the sea was quiet this morning and I walked along the harbour with coffee while rain " +
  "came later letters from home thought about work tomorrow maybe again").split(" ");

const escape = (s) => s.replace(/[\\()]/g, (c) => `\\${c}`);

function pageText(i, rng) {
  const day = new Date(Date.UTC(2000, 0, 1) + i * 86_400_000).toISOString().slice(0, 10);
  const lines = [];
  for (let l = 0; l < 34; l++) {
    const words = [];
    for (let w = 0; w < 12; w++) words.push(WORDS[rng() % WORDS.length]);
    lines.push(words.join(" ") + ".");
  }
  const ops = ["BT", "/F1 9 Tf", "72 770 Td", `(${escape("My journal, kept in longhand")}) Tj`, "ET"];
  ops.push("BT", "/F1 11 Tf", "72 730 Td", "15 TL", `(${day}) Tj`, "T*", "T*");
  for (const line of lines) ops.push(`(${escape(line)}) Tj`, "T*");
  ops.push("ET", "BT", "/F1 9 Tf", "300 40 Td", `(${i + 1}) Tj`, "ET");
  return ops.join("\n");
}

/** Writes a PDF of `pages` pages to `file`; yields its size in bytes. */
export function writePdf(file, pages) {
  let seed = 7;
  const rng = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 8;
  const chunks = [];
  const offsets = [];
  let size = 0;
  const put = (s) => {
    const b = Buffer.from(s, "latin1");
    chunks.push(b);
    size += b.length;
  };
  const object = (n, body) => {
    offsets[n] = size;
    put(`${n} 0 obj\n${body}\nendobj\n`);
  };
  put("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
  const first = 4; // page i: object first + 2i, its contents first + 2i + 1
  const kids = Array.from({ length: pages }, (_, i) => `${first + 2 * i} 0 R`).join(" ");
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, `<< /Type /Pages /Count ${pages} /Kids [${kids}] >>`);
  object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (let i = 0; i < pages; i++) {
    const content = pageText(i, rng);
    object(first + 2 * i,
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${first + 2 * i + 1} 0 R >>`);
    object(first + 2 * i + 1, `<< /Length ${Buffer.byteLength(content, "latin1")} >>\nstream\n${content}\nendstream`);
  }
  const count = first + 2 * pages;
  const xref = size;
  put(`xref\n0 ${count}\n0000000000 65535 f \n`);
  for (let n = 1; n < count; n++) put(`${String(offsets[n]).padStart(10, "0")} 00000 n \n`);
  put(`trailer\n<< /Size ${count} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  fs.writeFileSync(file, Buffer.concat(chunks));
  return size;
}
