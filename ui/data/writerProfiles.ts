// Writers the style fingerprint compares a journal against. Each profile is an editorial reading
// of the writer's best-known prose or verse on the twelve fingerprint dimensions (0..1): a
// character sketch in numbers, not a measurement. Bios are three traits of style.

/** The twelve dimensions, in the order every loop and vector uses. */
export const PROFILE_DIMENSIONS = [
  "self", "plural", "tentative", "concrete", "action", "discrep",
  "question", "cognitive", "bodyShare", "spiritShare", "lossShare", "craftShare",
] as const;

export type ProfileDimension = (typeof PROFILE_DIMENSIONS)[number];
export type Profile = Record<ProfileDimension, number>;

export interface WriterProfile {
  name: string;
  bio: string;
  profile: Profile;
}

// Values in dimension order, so each row reads as one line.
function row(name: string, bio: string, values: readonly number[]): WriterProfile {
  const profile = {} as Profile;
  PROFILE_DIMENSIONS.forEach((d, i) => {
    profile[d] = values[i] ?? 0;
  });
  return { name, bio, profile };
}

//   self, plural, tentative, concrete, action, discrep, question, cognitive, body, spirit, loss, craft
export const writerProfiles: readonly WriterProfile[] = [
  // Pilgrim at Tinker Creek: close natural detail turned to metaphysics.
  row("Annie Dillard", "detailed, philosophical, awed by the small",
    [0.45, 0.05, 0.35, 0.75, 0.5, 0.25, 0.5, 0.55, 0.4, 0.35, 0.25, 0.3]),
  // Diaries and essays: the mind circling, qualifying, catching itself.
  row("Virginia Woolf", "lyrical, inward, restless",
    [0.6, 0.1, 0.7, 0.55, 0.4, 0.45, 0.55, 0.6, 0.35, 0.15, 0.35, 0.35]),
  // The essays: argument pressed in plain moral terms, often addressed to "we".
  row("James Baldwin", "morally clear, abstract, declarative",
    [0.45, 0.2, 0.2, 0.3, 0.5, 0.5, 0.4, 0.65, 0.2, 0.2, 0.4, 0.25]),
  // Poems of attention to the natural world, with the question put plainly to the reader.
  row("Mary Oliver", "attentive, reverent, plainspoken",
    [0.4, 0.05, 0.4, 0.8, 0.5, 0.3, 0.6, 0.35, 0.45, 0.6, 0.3, 0.15]),
  // Meditations: notes addressed to himself as "you".
  row("Marcus Aurelius", "second-person, declarative, austere",
    [0.2, 0.1, 0.2, 0.4, 0.55, 0.3, 0.2, 0.65, 0.2, 0.3, 0.25, 0.2]),
  // Essays and memoirs: the first person, exact detail, grief without ornament.
  row("Joan Didion", "cool, exact, unsentimental",
    [0.7, 0.05, 0.25, 0.75, 0.5, 0.3, 0.35, 0.5, 0.3, 0.05, 0.6, 0.35]),
  // Letters to a Young Poet: counsel to "you" about solitude, art and questions.
  row("Rainer Maria Rilke", "intimate, patient, devotional",
    [0.3, 0.05, 0.5, 0.35, 0.35, 0.5, 0.6, 0.55, 0.2, 0.7, 0.35, 0.45]),
  // The Essays: the self as subject, every claim weighed and doubted.
  row("Michel de Montaigne", "digressive, self-examining, skeptical",
    [0.75, 0.1, 0.75, 0.45, 0.35, 0.4, 0.65, 0.8, 0.45, 0.2, 0.3, 0.2]),
  // Leaves of Grass: the celebrating "I", the body, long catalogues of things done.
  row("Walt Whitman", "expansive, embodied, celebratory",
    [0.65, 0.2, 0.15, 0.8, 0.65, 0.2, 0.35, 0.3, 0.85, 0.45, 0.2, 0.2]),
  // The stories: short declaratives, things and actions, feeling left unsaid.
  row("Ernest Hemingway", "spare, concrete, understated",
    [0.35, 0.15, 0.1, 0.9, 0.75, 0.2, 0.2, 0.2, 0.45, 0.05, 0.3, 0.25]),
  // The poems: riddling questions about death, faith and the self.
  row("Emily Dickinson", "compressed, questioning, slant",
    [0.6, 0.1, 0.45, 0.4, 0.3, 0.45, 0.7, 0.5, 0.25, 0.6, 0.6, 0.1]),
  // Walden: observation, building, and firm pronouncements on how to live.
  row("Henry David Thoreau", "observant, declarative, self-reliant",
    [0.55, 0.15, 0.2, 0.8, 0.6, 0.45, 0.35, 0.55, 0.3, 0.35, 0.1, 0.4]),
  // Essays and poems: direct address, the body, a collective "we".
  row("Audre Lorde", "direct, embodied, communal",
    [0.5, 0.35, 0.15, 0.5, 0.6, 0.5, 0.4, 0.55, 0.6, 0.3, 0.35, 0.3]),
  // The poems: rural labour, the dug and the handmade, words weighed like tools.
  row("Seamus Heaney", "earthy, crafted, exact",
    [0.45, 0.15, 0.3, 0.85, 0.6, 0.2, 0.3, 0.3, 0.5, 0.2, 0.35, 0.7]),
  // The journals: ambition, self-scrutiny and vivid physical detail.
  row("Sylvia Plath", "intense, self-scrutinising, vivid",
    [0.85, 0.05, 0.35, 0.6, 0.45, 0.7, 0.55, 0.55, 0.55, 0.1, 0.4, 0.45]),
];
