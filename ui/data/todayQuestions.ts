// The question for today, by theme (the Playground's twelve tags), and the fallbacks.

export const QUESTIONS_BY_THEME: Record<string, string[]> = {
  threshold: [
    "What threshold are you standing near without entering?",
    "What does the door want from you today?",
    "What would change if you took the next small step?",
  ],
  body: [
    "What does the body know that you've been refusing to listen to?",
    "Where in the body is something asking for attention?",
    "What is the body asking for, that you've been negotiating with?",
  ],
  love: [
    "What about the love feels strange today?",
    "What in love is still unspoken between you?",
    "What kind of love are you not yet practicing?",
  ],
  work: [
    "What in the work is genuinely yours?",
    "What part of the work do you feel summoned by, not just scheduled for?",
    "What does the work ask of you that nothing else does?",
  ],
  family: [
    "What did you inherit that you didn't choose?",
    "What pattern from the family is alive in you today?",
    "Who in the family are you still becoming yourself in relation to?",
  ],
  grief: [
    "What is the grief asking to be remembered?",
    "Where does the grief sit in your body today?",
    "What does the grief know that you don't?",
  ],
  solitude: [
    "What does the silence keep returning to?",
    "What can only be heard alone?",
    "What is the solitude making space for?",
  ],
  dream: [
    "What image from sleep is still with you?",
    "What does the dream want from you?",
    "What in the dream felt the most alive?",
  ],
  memory: [
    "What memory keeps surfacing, and why now?",
    "What from the past is asking to be re-met?",
  ],
  question: [
    "What question are you afraid to finish asking?",
    "What is the question underneath the question?",
  ],
  rest: [
    "What in you is asking to be allowed to stop?",
    "What does rest itself want to teach you?",
  ],
  craft: [
    "What is the work itself trying to teach you?",
    "Where does your craft want to go that you haven't followed?",
  ],
};

export const FALLBACK_QUESTIONS: string[] = [
  "What in this day is quietly asking for your attention?",
  "What do you want to remember about today, a year from now?",
  "What is true today that wasn't true a month ago?",
  "What are you avoiding noticing?",
];
