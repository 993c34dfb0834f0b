// How the page looks on this machine: the theme, motion, and the text size (also Ctrl + / − / 0).
import { Check, Minus, Plus } from "lucide-react";
import { setPrefs, stepZoom, usePrefs, ZOOM_STEPS, type Appearance } from "../styles/appearance";

const THEMES: { mode: Appearance; label: string }[] = [
  { mode: "light", label: "light" },
  { mode: "dark", label: "dark" },
  { mode: "system", label: "as the system" },
];

export function AppearanceCard() {
  const prefs = usePrefs();
  const min = ZOOM_STEPS[0];
  const max = ZOOM_STEPS[ZOOM_STEPS.length - 1]!;
  return (
    <div className="card" data-testid="appearance-card">
      <div className="card-title">Appearance</div>
      <p className="italic ink-mute card-lede" id="appearance-lede">
        appearance: light / dark / as the system
      </p>
      <div role="group" aria-labelledby="appearance-lede">
        {THEMES.map((t) => (
          <button
            key={t.mode}
            className={`option-row${prefs.appearance === t.mode ? " chosen" : ""}`}
            aria-pressed={prefs.appearance === t.mode}
            onClick={() => setPrefs({ appearance: t.mode })}
            data-testid={`appearance-${t.mode}`}
          >
            <span className="option-label">{t.label}</span>
            {prefs.appearance === t.mode && <Check size={14} className="terra" />}
          </button>
        ))}
      </div>
      <button
        className={`option-row${prefs.reduceMotion ? " chosen" : ""}`}
        role="switch"
        aria-checked={prefs.reduceMotion}
        onClick={() => setPrefs({ reduceMotion: !prefs.reduceMotion })}
        data-testid="reduce-motion"
      >
        <span>
          <span className="option-label">reduce motion</span>
          <br />
          <span className="option-desc">no fades, no breathing dot; the system's own setting is followed too</span>
        </span>
        <span className="meta-label">{prefs.reduceMotion ? "on" : "off"}</span>
      </button>
      <div className="appearance-size">
        <span className="meta-label">text size</span>
        <button
          className="btn btn-ghost"
          aria-label="smaller text"
          disabled={prefs.zoom <= min}
          onClick={() => setPrefs({ zoom: stepZoom(prefs.zoom, -1) })}
          data-testid="zoom-out"
        >
          <Minus size={13} />
        </button>
        <button
          className="btn btn-ghost"
          aria-label="text size: reset to 100 %"
          onClick={() => setPrefs({ zoom: 100 })}
          data-testid="zoom-level"
        >
          {prefs.zoom} %
        </button>
        <button
          className="btn btn-ghost"
          aria-label="larger text"
          disabled={prefs.zoom >= max}
          onClick={() => setPrefs({ zoom: stepZoom(prefs.zoom, 1) })}
          data-testid="zoom-in"
        >
          <Plus size={13} />
        </button>
        <span className="option-desc">Ctrl + / − / 0</span>
      </div>
    </div>
  );
}
