// Word sets of the metrics engine. Members are lower case with straight apostrophes.

export const positiveWords: readonly string[] = [
  "love", "loved", "loving", "joy", "joyful", "happy", "happiness", "grateful", "gratitude",
  "peace", "peaceful", "calm", "content", "hopeful", "hope", "beautiful", "wonderful", "warm",
  "tender", "kind", "soft", "alive", "free", "light", "bright", "clear", "steady", "easy", "open",
  "full", "whole", "enough", "blessed", "delighted", "glad", "excited", "thrilled", "radiant",
  "glow", "smile", "smiled", "laugh", "laughed", "laughter", "rest", "rested", "safe", "held",
  "seen", "heard", "understood", "connected", "close", "sweet", "gentle", "quiet", "still",
  "wonder",
];

export const negativeWords: readonly string[] = [
  "sad", "sadness", "angry", "anger", "fear", "afraid", "scared", "anxious", "anxiety", "worry",
  "worried", "tired", "exhausted", "drained", "lonely", "alone", "empty", "hurt", "hurting",
  "pain", "painful", "frustrated", "frustration", "lost", "stuck", "heavy", "dark", "cold",
  "tense", "tight", "sick", "wrong", "bad", "terrible", "hate", "hated", "hopeless", "useless",
  "worthless", "ashamed", "shame", "guilty", "guilt", "regret", "sorry", "broken", "crying",
  "cried", "grief", "grieving", "numb", "disappointed", "disappointment", "rejected",
  "overwhelmed", "restless", "irritated", "resentful", "bitter", "jealous", "envious", "small",
  "silent",
];

export const iWords: readonly string[] = [
  "i", "me", "my", "mine", "myself", "i'm", "i've", "i'll", "i'd",
];

export const weWords: readonly string[] = [
  "we", "us", "our", "ours", "ourselves", "we're", "we've", "we'll", "we'd",
];

export const youWords: readonly string[] = [
  "you", "your", "yours", "yourself", "yourselves", "you're", "you've", "you'll", "you'd",
];

export const theyWords: readonly string[] = [
  "they", "them", "their", "theirs", "themselves", "they're", "they've", "they'll", "they'd",
];

export const futureWords: readonly string[] = [
  "will", "shall", "tomorrow", "soon", "next", "later", "plan", "plans", "planning", "hope",
  "hopes", "hoping", "want", "wants", "wanted", "wish", "wished", "intend", "intended", "going",
  "gonna", "someday", "eventually", "future", "aspire", "dream", "dreams", "dreaming",
];

export const pastWords: readonly string[] = [
  "was", "were", "had", "did", "used", "yesterday", "ago", "remember", "remembered", "before",
  "then", "once", "last", "previous", "earlier", "childhood", "past", "behind", "already", "knew",
  "felt", "went", "came", "said", "told", "gave", "took",
];

export const intensifierWords: readonly string[] = [
  "very", "really", "extremely", "deeply", "intensely", "incredibly", "totally", "absolutely",
  "completely", "utterly", "so", "quite", "rather", "particularly", "especially", "genuinely",
  "truly", "always", "never", "forever", "everything", "nothing", "everyone", "everywhere",
  "nowhere",
];

export const insightWords: readonly string[] = [
  "think", "thinks", "thought", "thinking", "thoughts", "know", "knows", "knew", "known",
  "knowing", "realize", "realized", "realizing", "realizes", "understand", "understood",
  "understanding", "understands", "figure", "figured", "figuring", "learn", "learned", "learning",
  "learns", "learnt", "remember", "remembered", "remembering", "remembers", "recognize",
  "recognized", "recognizing", "recognizes", "recall", "recalled", "aware", "noticed", "noticing",
  "notice", "notices", "mean", "meant", "means", "meaning", "wonder", "wondered", "wondering",
  "wonders",
];

export const causalWords: readonly string[] = [
  "because", "cause", "caused", "causing", "causes", "since", "therefore", "hence", "thus",
  "reason", "reasons", "consequently", "due", "leads", "lead", "led", "result", "results",
  "resulted", "resulting", "effect", "effects", "infer", "inferred", "imply", "implies", "implied",
];

export const tentativeWords: readonly string[] = [
  "maybe", "perhaps", "might", "possibly", "probably", "seem", "seems", "seemed", "seeming",
  "almost", "sort", "somewhat", "suppose", "supposed", "guess", "guessed", "guessing", "kinda",
  "sorta", "roughly", "approximately", "apparently", "appears", "appeared", "seemingly",
];

export const certaintyWords: readonly string[] = [
  "always", "never", "all", "every", "everyone", "everything", "everywhere", "none", "nothing",
  "nobody", "nowhere", "completely", "totally", "definitely", "absolutely", "obviously", "clearly",
  "must", "certain", "certainly", "surely", "sure", "indeed", "undoubtedly", "exactly",
  "perfectly", "truly", "undeniably", "unquestionably",
];

export const discrepancyWords: readonly string[] = [
  "should", "would", "could", "ought", "must", "want", "wants", "wanted", "wanting", "wish",
  "wished", "wishing", "wishes", "hope", "hopes", "hoped", "hoping", "expect", "expected",
  "expecting", "expects", "rather", "prefer", "preferred", "preferring", "need", "needed",
  "needing", "needs", "supposed", "meant",
];

export const negationWords: readonly string[] = [
  "no", "not", "never", "nothing", "nobody", "none", "nowhere", "neither", "nor", "can't", "don't",
  "doesn't", "didn't", "won't", "wouldn't", "shouldn't", "couldn't", "aren't", "isn't", "wasn't",
  "weren't", "haven't", "hasn't", "hadn't", "ain't", "mustn't", "shan't",
];

export const actionWords: readonly string[] = [
  "do", "doing", "did", "does", "done", "make", "made", "making", "makes", "write", "wrote",
  "writing", "writes", "written", "run", "ran", "running", "runs", "walk", "walked", "walking",
  "walks", "build", "built", "building", "builds", "work", "working", "works", "worked", "take",
  "took", "taken", "taking", "takes", "give", "gave", "given", "giving", "gives", "hold", "held",
  "holding", "holds", "push", "pushed", "pushing", "pull", "pulled", "pulling", "lift", "lifted",
  "lifting", "throw", "threw", "thrown", "climb", "climbed", "jump", "jumped", "eat", "ate",
  "eaten", "eating", "sleep", "slept", "sleeping", "drive", "drove", "driving", "driven", "cook",
  "cooked", "cooking", "clean", "cleaned", "cleaning", "fix", "fixed", "fixing", "create",
  "created", "creating", "creates", "play", "played", "playing", "dance", "danced", "dancing",
  "sing", "sang", "singing", "reach", "reached", "reaching", "bring", "brought", "bringing",
  "send", "sent", "sending", "open", "opened", "opening", "close", "closed", "closing", "start",
  "started", "starting", "finish", "finished", "finishing", "put", "putting", "use", "used",
  "using", "help", "helped", "helping", "teach", "taught", "teaching", "show", "showed", "showing",
  "go", "went", "gone", "going", "goes",
];

export const beingWords: readonly string[] = [
  "be", "am", "is", "are", "was", "were", "been", "being", "feel", "feels", "felt", "feeling",
  "seem", "seems", "seemed", "seeming", "become", "became", "becoming", "becomes", "have", "has",
  "had", "having", "exist", "exists", "existed", "existing", "remain", "remained", "remains",
  "remaining", "stay", "stayed", "stays", "staying", "sit", "sat", "sitting", "stand", "stood",
  "standing", "lie", "lay", "lying", "wait", "waited", "waiting", "rest", "rested", "resting",
];

export const abstractWords: readonly string[] = [
  "meaning", "truth", "justice", "freedom", "identity", "idea", "ideas", "thought", "theory",
  "theories", "concept", "concepts", "principle", "principles", "value", "values", "beauty",
  "virtue", "sin", "grace", "peace", "happiness", "suffering", "eternity", "infinity", "society",
  "culture", "history", "knowledge", "understanding", "wisdom", "power", "weakness", "strength",
  "courage", "consciousness", "existence", "reality", "possibility", "potential", "destiny",
  "purpose", "authenticity", "integrity", "honor", "shame", "sense", "essence", "self", "ego",
  "belief", "faith", "doubt", "despair", "salvation", "morality", "ethics", "responsibility",
  "duty", "obligation",
];

export const anxietyWords: readonly string[] = [
  "afraid", "scared", "fear", "feared", "fearful", "fearing", "fears", "worried", "worry",
  "worries", "worrying", "worrisome", "anxious", "anxiety", "anxieties", "anxiously", "tense",
  "tension", "panic", "panicked", "panicking", "nervous", "nervously", "dread", "dreaded",
  "dreading", "restless", "uneasy", "jittery", "overwhelmed", "overwhelming", "stressed",
];

export const angerWords: readonly string[] = [
  "angry", "anger", "furious", "hate", "hated", "hating", "hates", "rage", "enraged", "mad",
  "livid", "frustrated", "frustration", "irritated", "irritating", "irritation", "resentful",
  "resentment", "bitter", "bitterness", "annoyed", "annoying", "outraged", "indignant", "fury",
];

export const sadnessWords: readonly string[] = [
  "sad", "sadness", "grief", "grieving", "loss", "lost", "losing", "alone", "lonely", "loneliness",
  "empty", "emptiness", "ache", "aching", "cry", "cried", "crying", "tears", "tear", "sorrow",
  "sorrowful", "mourn", "mourning", "mourned", "hurt", "hurting", "heartbreak", "heartbroken",
  "despair", "despaired", "despairing", "depressed", "depression", "blue", "melancholy", "gloomy",
  "low", "heavy",
];

export const joyWords: readonly string[] = [
  "happy", "happiness", "joy", "joyful", "joyous", "delight", "delighted", "pleased", "glad",
  "cheerful", "content", "contentment", "blessed", "grateful", "gratitude", "thankful", "thrilled",
  "elated", "ecstatic", "radiant", "laughed", "laughter", "smile", "smiled", "smiling", "beaming",
  "beautiful", "wonderful", "marvelous", "lovely", "bliss", "blissful",
];

export const functionWords: readonly string[] = [
  "the", "a", "an", "and", "or", "but", "if", "then", "else", "of", "to", "in", "on", "at", "by",
  "for", "with", "about", "as", "is", "are", "was", "were", "be", "been", "being", "have", "has",
  "had", "do", "does", "did", "this", "that", "these", "those", "i", "you", "he", "she", "it",
  "we", "they", "me", "my", "your", "his", "her", "our", "their", "mine", "yours", "hers", "ours",
  "theirs", "myself", "yourself", "himself", "herself", "itself", "ourselves", "themselves",
  "what", "which", "who", "whom", "whose", "where", "when", "why", "how", "can", "could", "should",
  "would", "will", "shall", "may", "might", "must", "am", "not", "no", "yes", "so", "too", "very",
  "just", "only", "also", "any", "some", "all", "each", "every", "both", "few", "more", "most",
  "other", "than", "from", "up", "out", "down", "over", "under", "again", "here", "there",
  "because", "while", "during", "through", "s", "t", "d", "ll", "ve", "re", "m",
];

export interface WordCategory {
  key: string;
  label: string;
  description: string;
  words: readonly string[];
}

/** Twelve themed vocabularies, in display order. */
export const wordCategories: readonly WordCategory[] = [
  {
    key: "body",
    label: "The Body",
    description: "physical presence, sensation",
    words: [
      "heart", "hand", "hands", "breath", "breathing", "bone", "bones", "skin", "eye", "eyes", "mouth",
      "throat", "chest", "belly", "stomach", "foot", "feet", "body", "blood", "face", "head", "hair",
      "knees", "shoulders", "fingers", "lungs", "arm", "arms", "leg", "legs", "back", "neck", "tongue",
      "spine", "wrist", "muscle", "pulse", "flesh", "jaw", "sleep", "sleeping", "tired", "ache",
      "exhausted",
    ],
  },
  {
    key: "senses",
    label: "The Senses",
    description: "how you perceive",
    words: [
      "see", "saw", "seen", "seeing", "hear", "heard", "hearing", "listen", "listened", "listening",
      "touch", "touched", "feel", "felt", "feeling", "taste", "tasted", "smell", "smelled", "look",
      "looked", "looking", "watch", "watched", "sound", "sounds", "sight", "quiet", "silence", "noise",
      "loud", "soft", "warm", "cold", "rough", "smooth", "sweet", "bitter",
    ],
  },
  {
    key: "light",
    label: "Light & Dark",
    description: "how the day shows itself",
    words: [
      "light", "dark", "darkness", "shadow", "shadows", "glow", "bright", "dim", "shine", "shining",
      "dawn", "dusk", "morning", "evening", "night", "sun", "sunlight", "sunshine", "candle", "lamp",
      "flame", "fire", "glimmer", "twilight", "moonlight", "clear", "cloudy",
    ],
  },
  {
    key: "time",
    label: "Time",
    description: "how time moves through you",
    words: [
      "year", "years", "day", "days", "hour", "hours", "moment", "moments", "minute", "minutes",
      "time", "times", "never", "always", "again", "still", "yet", "tomorrow", "yesterday", "today",
      "soon", "later", "before", "after", "past", "future", "now", "then", "already", "someday",
      "forever", "eventually", "while", "during", "months", "weeks",
    ],
  },
  {
    key: "place",
    label: "Place & Home",
    description: "the rooms of your life",
    words: [
      "home", "room", "rooms", "kitchen", "garden", "window", "windows", "door", "doors", "street",
      "streets", "city", "town", "country", "countryside", "place", "places", "house", "houses", "bed",
      "table", "floor", "wall", "walls", "outside", "inside", "here", "there", "away", "near", "far",
      "journey", "road", "path",
    ],
  },
  {
    key: "love",
    label: "Love & Connection",
    description: "who you reach toward",
    words: [
      "love", "loved", "loving", "loves", "kiss", "kissed", "hold", "holding", "held", "hug", "hugged",
      "near", "close", "together", "share", "shared", "sharing", "miss", "missed", "beside", "beloved",
      "dear", "tender", "tenderness", "intimacy", "intimate", "partner", "friend", "friends", "family",
      "companion", "cherish", "adore", "warmth", "affection",
    ],
  },
  {
    key: "spirit",
    label: "Spirit & Meaning",
    description: "the questions that exceed you",
    words: [
      "soul", "spirit", "prayer", "prayed", "sacred", "faith", "holy", "divine", "grace", "blessing",
      "blessed", "eternal", "meaning", "mystery", "wonder", "wondered", "wondering", "god", "peace",
      "peaceful", "heaven", "heavenly", "sin", "sinful", "forgiveness", "forgive", "redemption",
      "salvation", "transcend", "infinite", "reverence",
    ],
  },
  {
    key: "craft",
    label: "Making & Craft",
    description: "the work of your hands",
    words: [
      "make", "made", "making", "create", "created", "creating", "built", "build", "building", "write",
      "wrote", "writing", "draw", "drew", "drawing", "paint", "painted", "painting", "work", "worked",
      "craft", "art", "artist", "design", "designed", "sketch", "compose", "composed", "sculpt",
      "craftsman", "practice", "practiced",
    ],
  },
  {
    key: "loss",
    label: "Loss & Grief",
    description: "what is gone, what aches",
    words: [
      "lost", "gone", "miss", "missed", "dead", "death", "died", "dying", "grief", "grieving", "mourn",
      "mourning", "alone", "empty", "broken", "ache", "aching", "ended", "ending", "goodbye",
      "farewell", "funeral", "cry", "cried", "crying", "tears", "tear", "sorrow", "sad", "sadness",
      "heartbreak", "remember", "remembered", "memory", "memories",
    ],
  },
  {
    key: "threshold",
    label: "Threshold & Change",
    description: "what is opening, what is ending",
    words: [
      "change", "changed", "changing", "became", "become", "becoming", "begin", "began", "beginning",
      "end", "ended", "ending", "leave", "left", "leaving", "arrive", "arrived", "arriving", "between",
      "edge", "doorway", "threshold", "transition", "transform", "transformed", "shift", "shifted",
      "crossing", "crossed", "enter", "exit", "start", "started", "starting", "finish", "finished",
    ],
  },
  {
    key: "mind",
    label: "Mind & Question",
    description: "what you turn over",
    words: [
      "wonder", "wondered", "wondering", "why", "how", "perhaps", "maybe", "uncertain", "question",
      "questions", "questioning", "doubt", "doubted", "doubting", "think", "thought", "thinking",
      "thoughts", "mind", "minds", "believe", "believed", "understand", "understood", "understanding",
      "imagine", "imagined", "consider", "considering", "realize", "realized", "figure", "figured",
      "clarify", "curious",
    ],
  },
  {
    key: "nature",
    label: "Nature",
    description: "the world outside the window",
    words: [
      "tree", "trees", "sky", "skies", "water", "river", "rivers", "sea", "seas", "ocean", "oceans",
      "sun", "moon", "star", "stars", "wind", "earth", "leaf", "leaves", "mountain", "mountains",
      "bird", "birds", "flower", "flowers", "grass", "rain", "snow", "storm", "cloud", "clouds",
      "forest", "field", "garden", "rose",
    ],
  },
];

const concreteKeys = ["body", "senses", "place", "nature"];

/** The union of the body, senses, place and nature vocabularies. */
export const concreteWords: readonly string[] = [
  ...new Set(wordCategories.filter((c) => concreteKeys.includes(c.key)).flatMap((c) => c.words)),
];
