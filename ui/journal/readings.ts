// Stage lists of the reading runner and the fixed readings used in preview mode.
import type { DreamReading, FloatReading, MirrorReading } from "../base/types";

export const mirrorStages = [
  "decrypting passage in memory",
  "opening private channel",
  "sending only this passage",
  "mirroring",
] as const;

export const dreamStages = [
  "holding the dream still",
  "consulting the lenses",
  "attending to the image",
  "returning",
] as const;

export const floatStages = [
  "reading the passage",
  "finding the essence",
  "removing identifiers",
  "returning",
] as const;

export function previewMirrorReading(passage: string): MirrorReading {
  const quoted = passage.length > 80 ? `${passage.slice(0, 80)}…` : passage;
  return {
    what_i_hear: [
      `"${quoted}"`,
      "a wanting that doesn't want to name itself yet",
      "tenderness toward an earlier version of yourself",
    ],
    pattern: "Repeated noticing of small thresholds — places where one thing becomes another.",
    tension: "You are looking for something and pretending not to be.",
    question: "What would change if you let the wanting be visible?",
    reflection: "A quiet hour, written down.",
  };
}

export const previewDreamReading: DreamReading = {
  image: "A door at the end of a corridor, half-open.",
  lenses: [
    {
      who: "Carl Jung",
      lens: "The corridor as the path of individuation; the unseen room holds an aspect of the Self awaiting integration.",
    },
    {
      who: "James Hillman",
      lens: "Stay with the door itself. What does the door want? The image is alive — let it be a door, not a metaphor.",
    },
    {
      who: "Robert Bosnak",
      lens: "Embody the doorway. What is the texture of the wood, the weight of the air? The dream wants you in your body.",
    },
  ],
  shadow: "What you cannot see is also what you have refused to name.",
  waking_thread: "Notice in waking life where you stand near a threshold and do not enter.",
  question: "What does the door want from you?",
};

const KEPT_CAPITALISED = new Set([
  "My", "The", "And", "But", "Today", "Yesterday", "Tomorrow",
  "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday",
]);

export function previewFloatReading(passage: string): FloatReading {
  const p = passage.trim();
  const essence =
    p.length > 140
      ? "Something in me keeps returning to this same threshold. I am still learning what to do with it."
      : p.length > 60
        ? "There is a small wanting that hasn't yet found its name."
        : "A quiet noticing. Nothing more, but also nothing less.";
  const full = p
    .replace(/\b[A-Z][a-z]+\b/g, (w) => (KEPT_CAPITALISED.has(w) ? w : "someone"))
    .replace(/\b\d{4}\b/g, "a year");
  return {
    essence,
    full,
    redactions: [
      "1 personal name",
      "a city",
      "context that would identify the situation",
      "(this is a preview — the real anonymizer runs on desktop)",
    ],
  };
}
