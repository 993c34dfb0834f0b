// The Patterns charts. Long journals are thinned for drawing only (every k-th point or week, the
// last one always kept): a chart cannot show more than its width anyway, and each drawn point or
// bar costs the chart library time. Every number shown in a card or a tooltip is the series' own.
import { memo } from "react";
import {
  Area, AreaChart, Bar, BarChart, CartesianGrid, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis,
} from "recharts";
import type { DailyPoint, WeekThinking, WeekWords } from "./patterns";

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

const TICK = { fontFamily: "var(--sans)", fontSize: 10, fill: "var(--ink-faint)" };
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

export const WeatherChart = memo(function WeatherChart({ data }: { data: readonly DailyPoint[] }) {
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
        <CartesianGrid vertical={false} strokeDasharray="3 3" stroke="var(--line)" />
        <XAxis dataKey="date" tick={TICK} tickLine={false} axisLine={false} interval="preserveStartEnd" minTickGap={40} />
        <YAxis domain={[-1, 1]} ticks={[-1, -0.5, 0, 0.5, 1]} tick={TICK} tickLine={false} axisLine={false} />
        <Tooltip {...TOOLTIP_STYLE} formatter={fixed(2)} labelFormatter={fullDateLabel} isAnimationActive={false} />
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
      </AreaChart>
    </ResponsiveContainer>
  );
});

export const SelfFocusChart = memo(function SelfFocusChart({ data }: { data: readonly DailyPoint[] }) {
  const drawn = thinForDrawing(data);
  return (
    <ResponsiveContainer width="100%" height={220}>
      <LineChart data={drawn as DailyPoint[]} margin={{ top: 8, right: 8, bottom: 0, left: -20 }}>
        <CartesianGrid vertical={false} strokeDasharray="3 3" stroke="var(--line)" />
        <XAxis dataKey="date" tick={TICK} tickLine={false} axisLine={false} interval="preserveStartEnd" minTickGap={40} />
        <YAxis tick={TICK} tickLine={false} axisLine={false} />
        <Tooltip {...TOOLTIP_STYLE} formatter={fixed(1, "%")} labelFormatter={fullDateLabel} isAnimationActive={false} />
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
      </LineChart>
    </ResponsiveContainer>
  );
});

export const RhythmChart = memo(function RhythmChart({ data }: { data: readonly WeekWords[] }) {
  return (
    <ResponsiveContainer width="100%" height={180}>
      <BarChart data={thinForDrawing(data) as WeekWords[]} margin={{ top: 8, right: 8, bottom: 0, left: -12 }}>
        <CartesianGrid vertical={false} strokeDasharray="3 3" stroke="var(--line)" />
        <XAxis dataKey="date" tick={TICK} tickLine={false} axisLine={false} interval="preserveStartEnd" minTickGap={30} />
        <YAxis tick={TICK} tickLine={false} axisLine={false} allowDecimals={false} />
        <Tooltip {...TOOLTIP_STYLE} cursor={{ fill: "var(--terra-glow)" }} isAnimationActive={false} />
        <Bar dataKey="words" name="words" fill="var(--terra)" fillOpacity={0.75} radius={[1, 1, 0, 0]} isAnimationActive={false} />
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
