// Draws the Veyra mark and writes every icon file from it: `node icons/generate.mjs`.
// The mark: a slanted terra V with thick and thin strokes over three drifting ink lines and a
// small terra dot, on the lock-screen cream, in a rounded square. Rendered by supersampling
// shape distance functions, so the files are reproducible with nothing but node.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";

const here = path.dirname(fileURLToPath(import.meta.url));

const CREAM = [249, 246, 241];
const TERRA = [184, 84, 58];
const INK = [26, 22, 18];

// Signed distances in unit coordinates (0..1 across the icon).
function roundedBox(x, y, half, radius) {
  const qx = Math.abs(x - 0.5) - half + radius;
  const qy = Math.abs(y - 0.5) - half + radius;
  const ox = Math.max(qx, 0);
  const oy = Math.max(qy, 0);
  return Math.hypot(ox, oy) + Math.min(Math.max(qx, qy), 0) - radius;
}

// A stroke from a to b whose half-width goes from wa to wb.
function taperedSegment(x, y, ax, ay, bx, by, wa, wb) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.min(1, Math.max(0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(x - (ax + t * dx), y - (ay + t * dy)) - (wa + (wb - wa) * t);
}

function wave(x, y, base, amp, freq, phase, halfWidth) {
  return Math.abs(y - (base + amp * Math.sin(freq * x * Math.PI * 2 + phase))) - halfWidth;
}

// Coverage-weighted layers, painted bottom to top: [distance function, colour, opacity].
const layers = [
  [(x, y) => roundedBox(x, y, 0.46, 0.2), CREAM, 1],
  // a faint rim so the cream square holds its edge on light panels
  [(x, y) => Math.abs(roundedBox(x, y, 0.46, 0.2) + 0.006) - 0.006, INK, 0.12],
  [(x, y) => wave(x, y, 0.7, 0.022, 1.1, 0.4, 0.006), INK, 0.22],
  [(x, y) => wave(x, y, 0.76, 0.026, 0.9, 1.9, 0.006), INK, 0.3],
  [(x, y) => wave(x, y, 0.82, 0.02, 1.3, 3.1, 0.006), INK, 0.22],
  [(x, y) => taperedSegment(x, y, 0.31, 0.24, 0.47, 0.74, 0.058, 0.03), TERRA, 1],
  [(x, y) => taperedSegment(x, y, 0.75, 0.24, 0.49, 0.74, 0.018, 0.03), TERRA, 1],
  [(x, y) => Math.hypot(x - 0.79, y - 0.62) - 0.03, TERRA, 1],
];

function render(size) {
  const ss = 4; // samples per axis
  const rgba = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < ss; sy++) {
        for (let sx = 0; sx < ss; sx++) {
          const x = (px + (sx + 0.5) / ss) / size;
          const y = (py + (sy + 0.5) / ss) / size;
          const inside = roundedBox(x, y, 0.46, 0.2) <= 0;
          let cr = 0, cg = 0, cb = 0, ca = 0;
          for (const [sdf, color, opacity] of layers) {
            if (!inside || sdf(x, y) > 0) continue;
            // "over" compositing with premultiplied colour
            cr = color[0] * opacity + cr * (1 - opacity);
            cg = color[1] * opacity + cg * (1 - opacity);
            cb = color[2] * opacity + cb * (1 - opacity);
            ca = opacity + ca * (1 - opacity);
          }
          r += cr; g += cg; b += cb; a += ca;
        }
      }
      const n = ss * ss;
      const i = (py * size + px) * 4;
      const alpha = a / n;
      rgba[i] = alpha ? Math.round(r / n / alpha) : 0;
      rgba[i + 1] = alpha ? Math.round(g / n / alpha) : 0;
      rgba[i + 2] = alpha ? Math.round(b / n / alpha) : 0;
      rgba[i + 3] = Math.round(alpha * 255);
    }
  }
  return rgba;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

function png(size) {
  const rgba = render(size);
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    raw[y * (size * 4 + 1)] = 0; // filter: none
    rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Windows icon container holding PNG images (supported since Vista).
function ico(images) {
  const head = Buffer.alloc(6 + 16 * images.length);
  head.writeUInt16LE(0, 0);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(images.length, 4);
  let offset = head.length;
  images.forEach(([size, data], i) => {
    const e = 6 + 16 * i;
    head[e] = size >= 256 ? 0 : size;
    head[e + 1] = size >= 256 ? 0 : size;
    head.writeUInt16LE(1, e + 4); // planes
    head.writeUInt16LE(32, e + 6); // bits per pixel
    head.writeUInt32LE(data.length, e + 8);
    head.writeUInt32LE(offset, e + 12);
    offset += data.length;
  });
  return Buffer.concat([head, ...images.map(([, d]) => d)]);
}

// Apple icon container: PNG entries under their size codes.
function icns(entries) {
  const parts = entries.map(([code, data]) => {
    const h = Buffer.alloc(8);
    h.write(code, 0, "ascii");
    h.writeUInt32BE(data.length + 8, 4);
    return Buffer.concat([h, data]);
  });
  const total = 8 + parts.reduce((n, p) => n + p.length, 0);
  const h = Buffer.alloc(8);
  h.write("icns", 0, "ascii");
  h.writeUInt32BE(total, 4);
  return Buffer.concat([h, ...parts]);
}

const sizes = [16, 32, 48, 64, 128, 256, 512];
const pngs = Object.fromEntries(sizes.map((s) => [s, png(s)]));
const write = (name, data) => fs.writeFileSync(path.join(here, name), data);
write("32x32.png", pngs[32]);
write("128x128.png", pngs[128]);
write("128x128@2x.png", pngs[256]);
write("icon.png", pngs[512]);
write("icon.ico", ico([16, 32, 48, 64, 128, 256].map((s) => [s, pngs[s]])));
write("icon.icns", icns([["icp4", pngs[16]], ["icp5", pngs[32]], ["icp6", pngs[64]], ["ic07", pngs[128]], ["ic08", pngs[256]], ["ic09", pngs[512]], ["ic13", pngs[256]], ["ic14", pngs[512]]]));
