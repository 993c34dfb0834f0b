// The ten sample entries shown before a vault exists (and kept in the browser preview).
export interface SampleEntrySeed {
  id: string;
  daysBefore: number;
  mood: number;
  tags: string[];
  text: string;
}

export const sampleEntrySeeds: readonly SampleEntrySeed[] = [
  {
    id: "s1",
    daysBefore: 20,
    mood: 2,
    tags: ["dream", "family"],
    text:
      "Dreamt of my grandmother's kitchen again, the yellow one with the radio that only caught one station. " +
      "She was cutting bread and wouldn't look at me, and I kept asking where my father was. " +
      "I woke up with my hands cold and the taste of that bread still there. " +
      "I don't know why she comes back now, after all these years.",
  },
  {
    id: "s2",
    daysBefore: 19,
    mood: 3,
    tags: ["work"],
    text:
      "Long meeting about the spring schedule. I said yes to two things I should have refused. " +
      "On the train home I made a list of what I actually did today and it was shorter than the list of what I promised. " +
      "Tomorrow I want to start with the hard email before I open anything else.",
  },
  {
    id: "s3",
    daysBefore: 18,
    mood: 4,
    tags: ["love", "threshold"],
    text:
      "We stood in the doorway of the new flat with nothing in it but the light. " +
      "M. held my hand and said it smells like someone else's life still, and it did. " +
      "I felt something shift, like stepping off a boat onto a dock that moves a little. " +
      "I think this is what beginning feels like: a bit frightening, mostly warm.",
  },
  {
    id: "s4",
    daysBefore: 17,
    mood: 2,
    tags: ["solitude", "question"],
    text:
      "A whole Sunday without speaking to anyone. At first it was peaceful, then it wasn't. " +
      "Why do I wait for quiet all week and then not know what to do with it? " +
      "Maybe being alone and being lonely are two rooms in the same house, and I keep walking between them without noticing the door.",
  },
  {
    id: "s5",
    daysBefore: 15,
    mood: 3,
    tags: ["body", "rest"],
    text:
      "My shoulders have been up near my ears for a week. " +
      "Tonight I lay on the floor with my knees bent and just breathed for ten minutes, the way the physio showed me. " +
      "My back made a sound like a drawer closing. Slept nine hours. The body keeps the score of everything I pretend isn't happening.",
  },
  {
    id: "s6",
    daysBefore: 14,
    mood: 4,
    tags: ["craft", "work"],
    text:
      "Finished the first chapter of the rewrite. It took three weeks to write four pages that sound like they took ten minutes. " +
      "I cut the paragraph I loved most because it was only there to show off. " +
      "There is a particular pleasure in work that nobody asked for and nobody will pay for.",
  },
  {
    id: "s7",
    daysBefore: 11,
    mood: 4,
    tags: ["love"],
    text:
      "Dinner with Jo. We laughed until the waiter brought the bill without being asked. " +
      "She told me I look lighter this month, and I realised I am. " +
      "Friends who knew you at nineteen are a kind of mirror you can't get anywhere else.",
  },
  {
    id: "s8",
    daysBefore: 7,
    mood: 4,
    tags: ["craft", "rest"],
    text:
      "Didn't write today. Planted the basil, repotted the fig, sanded the old chair on the balcony until my arms ached. " +
      "Sometimes resting means making something with your hands that has no words in it. " +
      "The chair is pale and smooth now and the whole evening smells of wood.",
  },
  {
    id: "s9",
    daysBefore: 3,
    mood: 4,
    tags: ["love", "rest"],
    text:
      "Lazy morning. Coffee in bed, the window open, M. reading bits of the paper out loud in funny voices. " +
      "Nothing happened and I want to remember it exactly like that. " +
      "I am grateful, plainly, without any but after it.",
  },
  {
    id: "s10",
    daysBefore: 0,
    mood: 3,
    tags: ["threshold"],
    text:
      "Handed in my notice this afternoon. My hands were shaking when I pressed send and then, strangely, they stopped. " +
      "I don't know yet what comes next. " +
      "I keep thinking of the edge of a field at dusk, when you can't tell whether the light is arriving or leaving.",
  },
];
