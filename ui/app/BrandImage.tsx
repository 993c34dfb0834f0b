// The brand picture: an italic terra initial over layered curves, the name in spaced capitals and
// a short rule, on the lock background. Inline so it uses the bundled serif face; the dark theme
// recolours it from the style sheet (the colours written here are the light theme's).
export function BrandImage({ width }: { width: number }) {
  return (
    <svg
      className="brand-image"
      width={width}
      height={Math.round((width * 477) / 600)}
      viewBox="0 0 600 477"
      role="img"
      aria-label="Veyra"
    >
      <rect className="bi-ground" width="600" height="477" fill="#f9f6f1" />
      <g fill="none" strokeLinecap="round">
        <path d="M60 300 C 180 220, 300 360, 540 250" className="bi-pale" stroke="#e8c4b6" strokeWidth="1.5" />
        <path d="M70 320 C 200 250, 320 380, 530 275" className="bi-soft" stroke="#d27a5d" strokeWidth="1" opacity="0.6" />
        <path d="M80 280 C 210 190, 330 330, 520 225" className="bi-trace" stroke="#c9c0b1" strokeWidth="1" />
        <path d="M100 340 C 220 290, 340 400, 500 305" className="bi-trace" stroke="#c9c0b1" strokeWidth="0.8" opacity="0.7" />
      </g>
      <text
        x="300"
        y="268"
        textAnchor="middle"
        fontFamily="'EB Garamond', Georgia, serif"
        fontStyle="italic"
        fontSize="230"
        fill="#b8543a"
        className="bi-terra"
      >
        V
      </text>
      <text
        x="300"
        y="392"
        textAnchor="middle"
        fontFamily="'EB Garamond', Georgia, serif"
        fontSize="30"
        letterSpacing="14"
        fill="#1a1612"
        className="bi-ink"
      >
        VEYRA
      </text>
      <line className="bi-rule" x1="280" y1="418" x2="320" y2="418" stroke="#b8543a" strokeWidth="1.5" />
    </svg>
  );
}
