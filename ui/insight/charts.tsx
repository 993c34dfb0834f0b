// The Patterns charts. Long journals are thinned for drawing only (every k-th point or week, the
// last one always kept): a chart cannot show more than its width anyway, and each drawn point or
// bar costs the chart library time. Every number shown in a card or a tooltip is the series' own.
//
// The x-axis labels are chosen here, by the rule the chart library applies (labels that fit whole
// with a gap between them, the last one kept), from each label's width taken off a canvas: left to
// the library, every candidate label of every pass is measured in the page's layout, which at a
// few hundred points was a good part of drawing the screen.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useState } from "react";
import type { ReactNode } from "react";
import {
  Area, AreaChart, Bar, BarChart, CartesianGrid, DefaultZIndexes, Line, LineChart, ResponsiveContainer, Text, Tooltip,
  XAxis, YAxis, ZIndexLayer, useChartWidth, useXAxisScale, useYAxisScale,
} from "recharts";
import type { XAxisTickContentProps } from "recharts";
import type { DailyPoint, WeekThinking, WeekWords } from "./patterns";
import { formatCount } from "../base/numbers";

/** At most about this many points per drawn series: more than a chart's width can show. */
export const MAX_DRAWN_POINTS = 240;

/** Every k-th point so that at most `max` remain, the first and the last always among them. */
export function thinForDrawing<T>(points: readonly T[], max = MAX_DRAWN_POINTS): readonly T[] {
  if (points.length <= max) return points;
  const step = Math.ceil((points.length - 1) / (max - 1));
  const out: T[] = [];
  for (let i = 0; i < points.length - 1; i += step) out.push(points[i]!);
  out.push(points[points.length - 1]!);
  return out;
}

/** A label the x-axis shows: which point it names, and where its centre is drawn. */
export interface PlacedTick {
  index: number;
  at: number;
}

/**
 * The x-axis labels that fit between `start` and `end`: the last label first, pulled in to end
 * inside `end`; then from the first, which is pushed in to start inside `start`, each label that
 * fits whole and leaves `gap` after the one before it (and before the last). `coords` are the
 * points' places, increasing; `width(i)` the width of point i's label.
 */
export function placeTicks(
  coords: readonly number[],
  width: (i: number) => number,
  start: number,
  end: number,
  gap: number,
): PlacedTick[] {
  const n = coords.length;
  if (n === 0) return [];
  const fits = (at: number, size: number) =>
    at >= start && at <= end && at - size / 2 >= start && at + size / 2 <= end;
  let last: PlacedTick | null = null;
  {
    const size = width(n - 1);
    const over = coords[n - 1]! + size / 2 - end;
    const at = over > 0 ? coords[n - 1]! - over : coords[n - 1]!;
    if (fits(at, size)) {
      last = { index: n - 1, at };
      end = at - (size / 2 + gap);
    }
  }
  const out: PlacedTick[] = [];
  for (let i = 0; i < n - 1; i++) {
    let at = coords[i]!;
    let size: number | undefined;
    if (i === 0) {
      size = width(0);
      const under = at - size / 2 - start;
      if (under < 0) at -= under;
    }
    // A label whose point lies in the room already taken is skipped unmeasured.
    if (!(at >= start && at <= end)) continue;
    size ??= width(i);
    if (fits(at, size)) {
      out.push({ index: i, at });
      start = at + size / 2 + gap;
    }
  }
  if (last) out.push(last);
  return out;
}

const TICK_PX = 10;
const TICK = { fontFamily: "var(--sans)", fontSize: TICK_PX, fill: "var(--ink-faint)" };

const labelWidths = new Map<string, number>();
let measure: OffscreenCanvasRenderingContext2D | null | undefined;

/** A label's width for placing: in the page's body font at the labels' size, as the labels have
 *  always been placed; about 0.6 em a character where there is no canvas to measure on. */
export function labelWidth(text: string): number {
  let w = labelWidths.get(text);
  if (w !== undefined) return w;
  if (measure === undefined) {
    measure = typeof OffscreenCanvas === "undefined" ? null : new OffscreenCanvas(1, 1).getContext("2d");
    if (measure) {
      const body = getComputedStyle(document.body);
      measure.font = `${body.fontStyle} ${body.fontWeight} ${TICK_PX}px ${body.fontFamily}`;
    }
  }
  w = measure ? measure.measureText(text).width : 0.6 * TICK_PX * text.length;
  labelWidths.set(text, w);
  return w;
}

/**
 * The time axis of a chart whose points are keyed by `dataKey` (unique) and labelled by `label`.
 * Rendered inside the chart, it reads the chart's scale and width and names its own ticks, so the
 * library measures nothing.
 */
function TimeAxis<T extends object>({ data, dataKey, label, gap, onPlaced, yearOf }: {
  data: readonly T[];
  dataKey: keyof T & string;
  label: (value: unknown) => string;
  gap: number;
  /** The year of a key: the first label, and each where the year changes, carries it. */
  yearOf?: (value: unknown) => string;
  /** Called once the chart's scale is known and the labels are named from it. */
  onPlaced: () => void;
}) {
  const scale = useXAxisScale();
  const chartWidth = useChartWidth();
  const computed = useMemo(() => {
    if (!scale || !chartWidth) return [];
    const keys = data.map((d) => d[dataKey] as unknown);
    const coords = keys.map((k) => scale(k, { position: "middle" }) ?? NaN);
    // Placed as wide as the label with its year wherever the year may be shown.
    const width = (i: number) => {
      const withYear = yearOf && (i === 0 || yearOf(keys[i]) !== yearOf(keys[i - 1]));
      return labelWidth(withYear ? yearLabel(yearOf(keys[i]), label(keys[i])) : label(keys[i]));
    };
    return placeTicks(coords, width, 0, chartWidth, gap).map((t) => ({ key: keys[t.index] as string, at: t.at }));
  }, [scale, chartWidth, data, dataKey, label, gap, yearOf]);
  // Naming the ticks changes the axis's settings, and with them the scale's identity: the same
  // ticks are handed back as the same objects, or the two would chase each other.
  const [held, setHeld] = useState<{ ticks: string[]; at: Map<unknown, number> }>(() => ({ ticks: [], at: new Map() }));
  const same =
    computed.length === held.ticks.length && computed.every((t, i) => t.key === held.ticks[i] && t.at === held.at.get(t.key));
  if (!same) setHeld({ ticks: computed.map((t) => t.key), at: new Map(computed.map((t) => [t.key, t.at])) });
  const { ticks, at } = held;
  const placed = !!scale && !!chartWidth;
  useLayoutEffect(() => {
    if (placed) onPlaced();
  }, [placed, onPlaced]);
  const tick = useCallback(
    (props: XAxisTickContentProps): ReactNode => {
      const value = props.payload.value;
      const i = ticks.indexOf(value as string);
      const text =
        yearOf && (i <= 0 || yearOf(ticks[i - 1]) !== yearOf(value)) ? yearLabel(yearOf(value), label(value)) : label(value);
      return (
        <Text {...props} {...TICK} x={at.get(value) ?? props.x} width={undefined}>
          {text}
        </Text>
      );
    },
    [at, label, ticks, yearOf],
  );
  return <XAxis dataKey={dataKey as string} ticks={ticks} interval={0} tick={tick} tickLine={false} axisLine={false} />;
}

/** A day's key is its full date; its label month and day. */
const dayLabel = (value: unknown) => String(value ?? "").slice(5);
/** A week's key is year and week; its label the week, with the year where the year changes. */
const weekLabel = (value: unknown) => String(value ?? "").slice(5);
const keyYear = (value: unknown) => String(value ?? "").slice(0, 4);
export const yearLabel = (year: string, label: string) => `${year} ${label}`;
const weekTooltip = (value: unknown) => yearLabel(keyYear(value), weekLabel(value));

/**
 * Whether a chart's series may be drawn: not before its time axis has named its labels. Naming
 * them gives the chart a new scale, and every point or bar drawn on the one before would be
 * worked out and drawn again; in the same task, so nothing of the first drawing is ever seen.
 */
function useAfterTicks(): [boolean, () => void] {
  const [placed, setPlaced] = useState(false);
  return [placed, useCallback(() => setPlaced(true), [])];
}

// The grid draws no vertical lines, yet would place them (measuring every x label) unless told.
const NO_LINES = () => [];

const TOOLTIP_STYLE = {
  contentStyle: {
    background: "var(--cream-paper)",
    border: "1px solid var(--line-strong)",
    borderRadius: 1,
    fontFamily: "var(--sans)",
    fontSize: 11,
    padding: "6px 10px",
  },
  labelStyle: { color: "var(--ink-mute)", marginBottom: 2 },
  itemStyle: { padding: 0 },
};

// Daily points are drawn by month and day; the tooltip names the whole date.
const fullDateLabel = (label: unknown, payload: readonly { payload?: unknown }[] | undefined) => {
  const p = payload?.[0]?.payload as Partial<DailyPoint> | undefined;
  return p?.fullDate ?? String(label ?? "");
};

const fixed = (decimals: number, suffix = "") => (v: unknown) =>
  typeof v === "number" ? `${v.toFixed(decimals)}${suffix}` : String(v ?? "");
const countOf = (v: unknown) => (typeof v === "number" ? formatCount(v) : String(v ?? ""));

export const WeatherChart = memo(function WeatherChart({ data }: { data: readonly DailyPoint[] }) {
  const [placed, onPlaced] = useAfterTicks();
  const drawn = thinForDrawing(data);
  return (
    <ResponsiveContainer width="100%" height={220}>
      <AreaChart data={drawn as DailyPoint[]} margin={{ top: 8, right: 8, bottom: 0, left: -20 }}>
        <defs>
          <linearGradient id="weather-fill" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor="var(--terra)" stopOpacity={0.35} />
            <stop offset="100%" stopColor="var(--terra)" stopOpacity={0} />
          </linearGradient>
        </defs>
        <CartesianGrid vertical={false} verticalCoordinatesGenerator={NO_LINES} strokeDasharray="3 3" stroke="var(--line)" />
        <TimeAxis data={drawn} dataKey="fullDate" label={dayLabel} gap={40} onPlaced={onPlaced} />
        <YAxis domain={[-1, 1]} ticks={[-1, -0.5, 0, 0.5, 1]} tick={TICK} tickLine={false} axisLine={false} />
        <Tooltip {...TOOLTIP_STYLE} formatter={fixed(2)} labelFormatter={fullDateLabel} isAnimationActive={false} />
        {placed && (
          <>
            <Area
              type="monotone"
              dataKey="valenceRaw"
              name="daily"
              stroke="var(--terra)"
              strokeOpacity={0.18}
              strokeWidth={1}
              fill="none"
              dot={false}
              activeDot={false}
              isAnimationActive={false}
            />
            <Area
              type="monotone"
              dataKey="valence"
              name="smoothed"
              stroke="var(--terra)"
              strokeWidth={2}
              fill="url(#weather-fill)"
              dot={false}
              isAnimationActive={false}
            />
          </>
        )}
      </AreaChart>
    </ResponsiveContainer>
  );
});

export const SelfFocusChart = memo(function SelfFocusChart({ data }: { data: readonly DailyPoint[] }) {
  const [placed, onPlaced] = useAfterTicks();
  const drawn = thinForDrawing(data);
  return (
    <ResponsiveContainer width="100%" height={220}>
      <LineChart data={drawn as DailyPoint[]} margin={{ top: 8, right: 8, bottom: 0, left: -20 }}>
        <CartesianGrid vertical={false} verticalCoordinatesGenerator={NO_LINES} strokeDasharray="3 3" stroke="var(--line)" />
        <TimeAxis data={drawn} dataKey="fullDate" label={dayLabel} gap={40} onPlaced={onPlaced} />
        <YAxis tick={TICK} tickLine={false} axisLine={false} />
        <Tooltip {...TOOLTIP_STYLE} formatter={fixed(1, "%")} labelFormatter={fullDateLabel} isAnimationActive={false} />
        {placed && (
          <>
            <Line
              type="monotone"
              dataKey="selfFocusRaw"
              name="daily"
              stroke="var(--ink)"
              strokeOpacity={0.18}
              strokeWidth={1}
              dot={false}
              activeDot={false}
              isAnimationActive={false}
            />
            <Line
              type="monotone"
              dataKey="selfFocus"
              name="smoothed"
              stroke="var(--ink)"
              strokeWidth={2}
              dot={false}
              isAnimationActive={false}
            />
          </>
        )}
      </LineChart>
    </ResponsiveContainer>
  );
});

/** Where the chart library puts a lone bar in its band: a tenth of the band clear on each side. */
const BAR_GAP = 0.1;
/** The bars' top corners are rounded this much (px). */
const BAR_RADIUS = 1;

/**
 * The weeks' bars as one path, placed as the chart library places a lone bar series. Drawn by the
 * library each bar is a stack of components holding its own copy of the series' settings, and
 * even as plain elements a few hundred bars kept MiBs for as long as the screen is kept (about 9
 * MiB and 5 MiB at 10,000 entries). The library's own bar series stays in the chart, hidden, for
 * the y axis and the tooltip.
 */
function WeekBars({ data }: { data: readonly WeekWords[] }) {
  const x = useXAxisScale();
  const y = useYAxisScale();
  const d = useMemo(() => (x && y ? weekBarPaths(data, x, y).join("") : ""), [data, x, y]);
  return (
    <ZIndexLayer zIndex={DefaultZIndexes.bar}>
      <path className="week-bars" d={d} fill="var(--terra)" fillOpacity={0.75} />
    </ZIndexLayer>
  );
}

type Scale = (value: unknown, options?: { position?: "start" | "middle" | "end" }) => number | undefined;

/** One closed shape per week with words, in the order of the weeks. */
export function weekBarPaths(data: readonly WeekWords[], x: Scale, y: Scale): string[] {
  const base = y(0);
  if (base === undefined) return [];
  const n = (v: number) => +v.toFixed(2);
  const out: string[] = [];
  for (const week of data) {
    if (!(week.words > 0)) continue;
    const start = x(week.key, { position: "start" });
    const end = x(week.key, { position: "end" });
    const top = y(week.words);
    if (start === undefined || end === undefined || top === undefined) continue;
    const inset = (end - start) * BAR_GAP;
    let width = end - start - 2 * inset;
    if (width > 1) width = Math.round(width);
    const left = start + inset;
    if (!(width > 0) || !(base - top > 0)) continue;
    const r = Math.min(BAR_RADIUS, width / 2, base - top);
    out.push(
      `M${n(left)},${n(top + r)}A${n(r)},${n(r)},0,0,1,${n(left + r)},${n(top)}` +
        `L${n(left + width - r)},${n(top)}A${n(r)},${n(r)},0,0,1,${n(left + width)},${n(top + r)}` +
        `L${n(left + width)},${n(base)}L${n(left)},${n(base)}Z`,
    );
  }
  return out;
}

export const RhythmChart = memo(function RhythmChart({ data }: { data: readonly WeekWords[] }) {
  const [placed, onPlaced] = useAfterTicks();
  const drawn = thinForDrawing(data);
  return (
    <ResponsiveContainer width="100%" height={180}>
      <BarChart data={drawn as WeekWords[]} margin={{ top: 8, right: 8, bottom: 0, left: -12 }}>
        <CartesianGrid vertical={false} verticalCoordinatesGenerator={NO_LINES} strokeDasharray="3 3" stroke="var(--line)" />
        <TimeAxis data={drawn} dataKey="key" label={weekLabel} yearOf={keyYear} gap={30} onPlaced={onPlaced} />
        <YAxis tick={TICK} tickLine={false} axisLine={false} allowDecimals={false} includeHidden tickFormatter={countOf} />
        <Tooltip {...TOOLTIP_STYLE} cursor={{ fill: "var(--terra-glow)" }} labelFormatter={weekTooltip} formatter={countOf} isAnimationActive={false} includeHidden />
        {placed && (
          <>
            <Bar dataKey="words" name="words" fill="var(--terra)" hide isAnimationActive={false} />
            <WeekBars data={drawn} />
          </>
        )}
      </BarChart>
    </ResponsiveContainer>
  );
});

export const ThinkingSparkline = memo(function ThinkingSparkline({ data }: { data: readonly WeekThinking[] }) {
  return (
    <ResponsiveContainer width="100%" height={50}>
      <LineChart data={thinForDrawing(data) as WeekThinking[]} margin={{ top: 4, right: 2, bottom: 2, left: 2 }}>
        <XAxis dataKey="date" hide />
        <YAxis hide domain={[0, "auto"]} />
        <Tooltip {...TOOLTIP_STYLE} formatter={fixed(2, "%")} isAnimationActive={false} />
        <Line type="monotone" dataKey="pct" name="cog. density" stroke="var(--terra)" strokeWidth={1.5} dot={false} isAnimationActive={false} />
      </LineChart>
    </ResponsiveContainer>
  );
});

// ---- warming ----
// The first drawing of a chart in a page runs the chart library's code for the first time: the
// engine parses, compiles and warms it then, which costs about as much as the drawing itself. The
// gate draws each chart once out of sight, on a made-up series, while the user types the
// passphrase, and drops it; the Patterns screen's first drawing then runs warm code.

const WARM_DAYS: DailyPoint[] = Array.from({ length: 60 }, (_, i) => {
  const day = new Date(2000, 0, 1 + i);
  const fullDate = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, "0")}-${String(day.getDate()).padStart(2, "0")}`;
  const v = Math.sin(i / 5) * 0.5;
  const s = 4 + Math.cos(i / 7);
  return { fullDate, date: fullDate.slice(5), valenceRaw: v * 1.4, selfFocusRaw: s * 1.2, valence: v, selfFocus: s };
});
const WARM_WEEKS: WeekWords[] = Array.from({ length: 12 }, (_, i) => ({
  key: `2000-W${String(i + 1).padStart(2, "0")}`,
  date: WARM_DAYS[i * 5]!.fullDate,
  words: 800 + ((i * 337) % 900),
}));
const WARM_THINKING: WeekThinking[] = WARM_WEEKS.map((w, i) => ({ key: w.key, date: w.date, pct: 2 + Math.sin(i) }));

const WARM_STEPS: readonly (() => ReactNode)[] = [
  () => <WeatherChart data={WARM_DAYS} />,
  () => <SelfFocusChart data={WARM_DAYS} />,
  () => <RhythmChart data={WARM_WEEKS} />,
  () => <ThinkingSparkline data={WARM_THINKING} />,
];

/** Wait after the gate appears before the first chart, and between one chart and the next. */
const WARM_START_MS = 50;
const WARM_PAUSE_MS = 16;

/** Draws each chart once out of sight, one per task, then nothing. */
export function WarmCharts() {
  const [step, setStep] = useState(0);
  useEffect(() => {
    if (step > WARM_STEPS.length) return;
    const timer = setTimeout(() => setStep(step + 1), step === 0 ? WARM_START_MS : WARM_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [step]);
  const draw = WARM_STEPS[step - 1];
  if (!draw) return null;
  return (
    <div className="charts-warming" aria-hidden inert>
      {draw()}
    </div>
  );
}
