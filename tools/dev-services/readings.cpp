/*
 * Builds the replies by plain text rules, so the same passage gives the same reading each time. A
 * passage is cut into words with byte offsets and into sentences; these are counted and scored,
 * and the picked phrases are quoted inside fixed templates. The float reading first replaces
 * names, places, dates and numbers and then works from the changed text alone, while the voice
 * reading parses a labelled summary instead of a passage. Other functions tell from a prompt which
 * reading is wanted and pull out the passage and the lens authors. The only state is constant word
 * tables, built on first use.
 */
#include "readings.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace devsvc {

namespace {

// ---- text plumbing ---------------------------------------------------------

// Decodes one code point at i; malformed bytes come back as themselves, one at a time.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  // i must be inside s, since the first byte is read without a check. Later bytes go through cont,
  // which also tests the length, so a sequence cut off by the end of the text is not read past it.
  const auto b = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (b < 0x80) {
    len = 1;
    return b;
  }
  if ((b & 0xE0) == 0xC0 && cont(1)) {
    len = 2;
    // The masks drop the marker bits and also any sign extension from char. For C3 A9 that is
    // (0x03 << 6) | 0x29 = 0xE9, the letter é.
    return ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
  }
  if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    len = 3;
    return ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
  }
  if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    len = 4;
    return ((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
           (s[i + 3] & 0x3F);
  }
  // A length of 1 keeps every caller moving forward on bad input. U+FFFD is not a word character,
  // so a broken byte separates words.
  len = 1;
  return 0xFFFD;
}

bool is_word_cp(char32_t c) {
  // Beyond ASCII this works by exclusion: whatever is not in one of the punctuation ranges below
  // counts as part of a word, so accented and non-Latin letters do, and so do emoji. Digits count
  // as well, which anonymize needs to find years and ages.
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) || c == '\'';
  if (c == 0x2019) return true;  // typographic apostrophe: "don’t" is one word
  if (c == 0xFFFD) return false;
  if (c >= 0x80 && c <= 0xBF) return false;      // Latin-1 punctuation and symbols
  if (c >= 0x2000 && c <= 0x206F) return false;  // general punctuation: dashes, quotes, ellipsis
  if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
  return true;
}

struct Word {
  // The range is taken after trimming, so it covers exactly the bytes of text. Neighbouring words
  // can therefore be compared by offset: a gap of 1 between one end and the next begin means a
  // single byte stands between them.
  std::size_t begin, end;  // byte range in the source
  std::string text;        // as written, apostrophes trimmed at the edges
  std::string lower;       // ASCII lower case, typographic apostrophe folded
  bool sentence_start;
};

std::string ascii_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The typographic apostrophe takes three bytes and becomes one, so the result can be shorter
    // than the input: "Don’t" goes from 7 bytes to 5. Offsets in the result must not be used on
    // the source. The step of 2, plus the loop's own increment, skips the three bytes.
    if (s.compare(i, 3, "\xE2\x80\x99") == 0) {
      out += '\'';
      i += 2;
      continue;
    }
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
  }
  return out;
}

bool is_sentence_end(char32_t c) {
  return c == '.' || c == '!' || c == '?' || c == 0x2026 || c == '\n';
}

// Walks the text once, skipping separators and then taking a run of word characters. A sentence
// end or a newline seen while skipping marks the next word as a sentence start, as does the
// beginning of the text.
std::vector<Word> tokenize(std::string_view s) {
  std::vector<Word> out;
  bool at_start = true;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len;
    char32_t c = decode_at(s, i, len);
    if (!is_word_cp(c)) {
      if (is_sentence_end(c)) at_start = true;
      i += len;
      continue;
    }
    std::size_t b = i;
    while (i < s.size()) {
      c = decode_at(s, i, len);
      if (!is_word_cp(c)) break;
      i += len;
    }
    std::size_t e = i;
    // Quotes written with ASCII apostrophes are not part of the word.
    while (b < e && s[b] == '\'') ++b;
    while (e > b && s[e - 1] == '\'') --e;
    // A run of nothing but apostrophes gives no word. at_start is left as it was, so the real word
    // that follows can still open the sentence.
    if (b == e) continue;
    Word w{b, e, std::string(s.substr(b, e - b)), "", at_start};
    w.lower = ascii_lower(w.text);
    out.push_back(std::move(w));
    at_start = false;
  }
  return out;
}

// Entries are matched against Word::lower, so they must be lower case with the plain ASCII
// apostrophe; any other spelling would never match. A word listed twice does no harm in a set. The
// table is built on the first call and only read afterwards, so threads can share it.
const std::unordered_set<std::string>& stopwords() {
  static const std::unordered_set<std::string> s = {
      "a",          "about",     "above",    "after",      "again",   "against",   "all",
      "almost",     "also",      "always",   "am",         "an",      "and",       "any",
      "are",        "around",    "as",       "at",         "back",    "be",        "because",
      "been",       "before",    "being",    "below",      "between", "both",      "but",
      "by",         "can",       "can't",    "cannot",     "could",   "couldn't",  "did",
      "didn't",     "do",        "does",     "doesn't",    "doing",   "don't",     "down",
      "during",     "each",      "even",     "ever",       "every",   "few",       "for",
      "from",       "further",   "get",      "gets",       "got",     "had",       "hadn't",
      "has",        "hasn't",    "have",     "haven't",    "having",  "he",        "he'd",
      "he'll",      "he's",      "her",      "here",       "hers",    "herself",   "him",
      "himself",    "his",       "how",      "i",          "i'd",     "i'll",      "i'm",
      "i've",       "if",        "in",       "into",       "is",      "isn't",     "it",
      "it's",       "its",       "itself",   "just",       "know",    "like",      "let's",
      "me",         "more",      "most",     "much",       "must",    "my",        "myself",
      "never",      "no",        "nor",      "not",        "now",     "of",        "off",
      "on",         "once",      "one",      "only",       "or",      "other",     "our",
      "ours",       "ourselves", "out",      "over",       "own",     "really",    "same",
      "she",        "she'd",     "she'll",   "she's",      "should",  "so",        "some",
      "something",  "still",     "such",     "than",       "that",    "that's",    "the",
      "their",      "theirs",    "them",     "themselves", "then",    "there",     "there's",
      "these",      "they",      "they'd",   "they'll",    "they're", "they've",   "thing",
      "things",     "this",      "those",    "though",     "through", "to",        "too",
      "under",      "until",     "up",       "upon",       "us",      "very",      "was",
      "wasn't",     "we",        "we'd",     "we'll",      "we're",   "we've",     "were",
      "weren't",    "what",      "what's",   "when",       "where",   "which",     "while",
      "who",        "whom",      "why",      "will",       "with",    "won't",     "would",
      "wouldn't",   "yet",       "you",      "you'd",      "you'll",  "you're",    "you've",
      "your",       "yours",     "yourself", "yourselves", "today",   "yesterday", "tomorrow",
      "maybe",      "went",      "going",    "go",         "want",    "make",      "made",
      "said",       "say",       "says",     "see",        "saw",     "felt",      "feel",
      "think",      "thought",   "way",      "day",        "time",    "another",   "anything",
      "everything", "nothing",   "someone",  "somehow",    "however", "although",  "since",
      "again",      "keep",      "kept",     "lot",        "bit",     "well",      "okay",
      "ok",         "yes",       "yeah",     "oh",         "put",     "take",      "took",
  };
  return s;
}

bool is_content(const Word& w) {
  // The length is in bytes, so "né" passes with 3 while "ox" does not. Pure numbers are dropped
  // below, but a mix such as "3pm" stays.
  if (w.lower.size() < 3 || stopwords().count(w.lower)) return false;
  return !std::all_of(w.lower.begin(), w.lower.end(),
                      [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

struct Counted {
  std::string word;  // as first written (lower case unless it is always capitalised)
  std::size_t count;
};

// Content words by frequency; ties keep the order of first appearance.
std::vector<Counted> top_words(const std::vector<Word>& words) {
  // Maps each word to its place in out, so counting needs no search. The places hold only while
  // out is being appended to; after the sort below the index is stale and is not used again.
  std::unordered_map<std::string, std::size_t> index;
  std::vector<Counted> out;
  for (const auto& w : words) {
    if (!is_content(w)) continue;
    auto [it, fresh] = index.emplace(w.lower, out.size());
    if (fresh)
      out.push_back({w.lower, 1});
    else
      ++out[it->second].count;
  }
  // Among equally frequent words the longer ones tend to carry the meaning ("busyness" over
  // "told").
  std::stable_sort(out.begin(), out.end(), [](const Counted& a, const Counted& b) {
    return a.count != b.count ? a.count > b.count : a.word.size() > b.word.size();
  });
  return out;
}

bool is_space_byte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_space_byte(s[b])) ++b;
  while (e > b && is_space_byte(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Strips the punctuation and quote marks that would sit awkwardly inside our own quotation marks.
std::string clean_edges(std::string_view s) {
  std::string t = trim(s);
  static const std::array<std::string_view, 10> tails = {
      ".", ",", ";", ":", "!", "?", "\"", "\xE2\x80\x9D", "\xE2\x80\xA6", "-"};
  static const std::array<std::string_view, 4> heads = {"\"", "\xE2\x80\x9C", "-", "\xE2\x80\x94"};
  // Stripping one mark can uncover another, so the passes repeat until one changes nothing. For
  // "Go." inside straight quotes, the first pass takes both quotes, the second the full stop, and
  // the third finds nothing. Each change shortens the text, so the loop ends, and multi-byte marks
  // go whole, which keeps the UTF-8 intact.
  bool changed = true;
  while (changed && !t.empty()) {
    changed = false;
    for (auto tail : tails)
      if (t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0) {
        t.erase(t.size() - tail.size());
        changed = true;
      }
    for (auto head : heads)
      if (t.compare(0, head.size(), head) == 0) {
        t.erase(0, head.size());
        changed = true;
      }
    t = trim(t);
  }
  return t;
}

// At most max_words whitespace-separated words, with an ellipsis when cut.
std::string shorten(std::string_view s, std::size_t max_words) {
  std::string t = clean_edges(s);
  std::size_t count = 0, i = 0;
  while (i < t.size()) {
    while (i < t.size() && is_space_byte(t[i])) ++i;
    if (i >= t.size()) break;
    // When the word over the limit is reached, i stands at its first byte, so the cut falls before
    // it. With a limit of 2, "one two three" is cut to "one two " and cleaned again before the
    // ellipsis is added.
    if (++count > max_words) return clean_edges(t.substr(0, i)) + "\xE2\x80\xA6";
    while (i < t.size() && !is_space_byte(t[i])) ++i;
  }
  return t;
}

std::string q(std::string_view s) { return "\xE2\x80\x9C" + std::string(s) + "\xE2\x80\x9D"; }

std::size_t word_count(std::string_view s) { return tokenize(s).size(); }

// FNV-1a: varies the phrasing by passage while keeping every reply reproducible.
std::uint64_t hash_of(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

template <std::size_t N>
const char* pick(const std::array<const char*, N>& options, std::uint64_t h, unsigned salt) {
  // Each salt looks at the hash five bits further up, so choices made with different salts need
  // not move together. The shift must stay below 64, which limits salt to 12.
  return options[(h >> (salt * 5)) % N];
}

// Replaces {a} and {b} in one pass. Inserted text is not scanned again, so a passage that itself
// contains "{b}" is quoted as written. Other braces are copied unchanged.
std::string fill(std::string_view tmpl, std::string_view a, std::string_view b = {}) {
  std::string out;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '{' && i + 2 < tmpl.size() && tmpl[i + 2] == '}' &&
        (tmpl[i + 1] == 'a' || tmpl[i + 1] == 'b')) {
      out += tmpl[i + 1] == 'a' ? a : b;
      i += 2;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

const std::set<std::string>& feeling_words() {
  // Some of these, such as "felt", "never" and "still", are stopwords too. They earn the feeling
  // points in weighty_sentences all the same, because that test does not depend on is_content.
  static const std::set<std::string> s = {
      "feel",     "felt",  "want",   "wanted",  "need",    "needed", "afraid", "scared",
      "tired",    "love",  "loved",  "miss",    "missed",  "wish",   "hope",   "hoped",
      "keep",     "can't", "cannot", "alone",   "angry",   "sad",    "happy",  "lost",
      "hurt",     "grief", "fear",   "worried", "ashamed", "guilty", "lonely", "empty",
      "heavy",    "light", "quiet",  "again",   "always",  "never",  "still",  "forgot",
      "remember", "cry",   "cried",  "laugh",   "laughed"};
  return s;
}

// Sentences that say the most about the writer: first person and feeling words weigh most.
std::vector<std::size_t> weighty_sentences(const std::vector<std::string>& sentences,
                                           std::size_t n) {
  std::vector<std::pair<int, std::size_t>> scored;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    auto words = tokenize(sentences[i]);
    if (words.empty()) continue;
    int score = 0;
    for (const auto& w : words) {
      if (w.lower == "i" || w.lower == "me" || w.lower == "my" || w.lower == "i'm" ||
          w.lower == "myself")
        score += 2;
      if (feeling_words().count(w.lower)) score += 3;
      if (is_content(w)) score += 1;
    }
    if (words.size() < 3) score -= 4;
    scored.push_back({score, i});
  }
  // The stable sort lets the earlier sentence win a tie. The chosen indexes are sorted again
  // afterwards, so callers quote the sentences in the order of the passage.
  std::stable_sort(scored.begin(), scored.end(),
                   [](auto& a, auto& b) { return a.first > b.first; });
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < scored.size() && out.size() < n; ++k) out.push_back(scored[k].second);
  std::sort(out.begin(), out.end());
  return out;
}

// The spaces make a marker match whole words only; " however" has none at the end, so that
// "however," matches too. The list is also a priority: within a sentence the first marker here
// that works is taken, even if another stands earlier in the text.
const std::array<std::string_view, 9> kContrasts = {" but ",      " yet ",       " though ",
                                                    " although ", " however",    " instead ",
                                                    " even so",   " and still ", " except "};

struct Contrast {
  std::string before, after;
};

std::optional<Contrast> find_contrast(const std::vector<std::string>& sentences) {
  for (const auto& s : sentences) {
    // Same length as `s` plus the two padding spaces, so offsets map back by one.
    std::string low = " " + s + " ";
    // Lowered byte by byte, since ascii_lower can shorten the text and the offsets would no longer
    // map back.
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto marker : kContrasts) {
      auto at = low.find(marker);
      // A match at 0 means the sentence opens with the marker. There is nothing before it, and at
      // - 1 below would wrap around.
      if (at == std::string::npos || at == 0) continue;
      std::string before = clean_edges(s.substr(0, at - 1));
      std::size_t after_at = at - 1 + marker.size();
      std::string after = after_at < s.size() ? clean_edges(s.substr(after_at)) : std::string();
      if (word_count(before) >= 2 && word_count(after) >= 2)
        return Contrast{shorten(before, 10), shorten(after, 10)};
    }
  }
  return std::nullopt;
}

// "the <word>" or "a <word> <word>": the first concrete phrase, preferring the passage's most
// repeated word.
std::string dream_image(const std::vector<Word>& words, const std::vector<Counted>& top) {
  // i + 1 must be a valid index. Up to two more content words join the phrase while one byte
  // separates them, so "the old stone house by the sea" gives "the old stone house". A comma with
  // a space is a gap of 2 and ends it.
  auto phrase_at = [&](std::size_t i) -> std::string {
    std::string p = words[i].lower + " " + words[i + 1].text;
    for (std::size_t k = i + 2; k < words.size() && k < i + 4 && is_content(words[k]) &&
                                words[k].begin - words[k - 1].end == 1;
         ++k)
      p += " " + words[k].text;
    return p;
  };
  std::optional<std::string> first;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const auto& w = words[i];
    if (w.lower != "the" && w.lower != "a" && w.lower != "an") continue;
    if (!is_content(words[i + 1])) continue;
    // A phrase whose next word is the top word wins at once. Failing that, the first phrase found
    // is used, then "the" with the top word, then a fixed text, so the image is not empty even for
    // an empty passage.
    if (!top.empty() && words[i + 1].lower == top[0].word) return phrase_at(i);
    if (!first) first = phrase_at(i);
  }
  if (first) return *first;
  if (!top.empty()) return "the " + top[0].word;
  return "the unnamed image";
}

std::string join_quoted(const std::vector<std::string>& items, std::size_t n) {
  std::string out;
  // Asking for more items than there are is fine. Three items come out as “a”, “b” and “c”; an
  // empty list gives an empty string.
  n = std::min(n, items.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += (i + 1 == n) ? " and " : ", ";
    out += q(items[i]);
  }
  return out;
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  // For 1 the singular text is returned as it is, so it must carry its own count: "1 personal
  // name" against "3 personal names".
  return n == 1 ? std::string(one) : std::to_string(n) + " " + std::string(many);
}

}  // namespace

// ---- kinds, lead-ins -------------------------------------------------------

const char* kind_name(ReadingKind k) {
  switch (k) {
    case ReadingKind::Mirror: return "mirror";
    case ReadingKind::Dream: return "dream";
    case ReadingKind::Float: return "float";
    case ReadingKind::Voice: return "voice";
  }
  return "?";
}

std::optional<ReadingKind> kind_from_name(std::string_view name) {
  // Compares against kind_name, so the spellings live in one place. A new kind must also be added
  // to this list, or its name will not be recognised.
  for (auto k : {ReadingKind::Mirror, ReadingKind::Dream, ReadingKind::Float, ReadingKind::Voice})
    if (name == kind_name(k)) return k;
  return std::nullopt;
}

std::optional<ReadingKind> detect_kind(std::string_view p) {
  // Looks for the key inside double quotes, so the bare word in the prompt's prose does not count.
  // The tests below run from the most specific to the least: "text" comes last because it is the
  // most likely to turn up in another template.
  auto has = [&](std::string_view key) {
    return p.find("\"" + std::string(key) + "\"") != std::string_view::npos;
  };
  // Each template's distinctive member names; the voice template has `text` alone.
  if (has("redactions") && has("essence")) return ReadingKind::Float;
  if (has("waking_thread") || has("lenses")) return ReadingKind::Dream;
  if (has("what_i_hear")) return ReadingKind::Mirror;
  if (has("text")) return ReadingKind::Voice;
  return std::nullopt;
}

std::string passage_of(std::string_view m) {
  // The divider is 7 bytes, two newlines, three dashes and two newlines, and the passage starts
  // right after the first one. Later dividers belong to the passage and are kept. Without a
  // divider the text after the first blank line is used, and without that the whole message.
  if (auto at = m.find("\n\n---\n\n"); at != std::string_view::npos)
    return std::string(m.substr(at + 7));
  if (auto at = m.find("\n\n"); at != std::string_view::npos) return std::string(m.substr(at + 2));
  return std::string(m);
}

std::vector<std::string> lens_authors(std::string_view p) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while ((i = p.find("\"who\"", i)) != std::string_view::npos) {
    // Steps over the 5 bytes of the quoted key, so the search moves on even when no string value
    // follows. An empty name is still added, which keeps the positions in line with the lenses;
    // dream_reading then puts its own wording in that place.
    i += 5;
    while (i < p.size() && (p[i] == ' ' || p[i] == ':' || p[i] == '\t')) ++i;
    if (i >= p.size() || p[i] != '"') continue;
    auto end = p.find('"', i + 1);
    if (end == std::string_view::npos) break;
    out.emplace_back(p.substr(i + 1, end - i - 1));
    i = end + 1;
  }
  return out;
}

std::vector<std::string> split_sentences(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0, i = 0;
  // A piece without a word, such as a lone dash, is dropped, but start still moves past it, so it
  // is not glued to the next sentence. Since each piece returned has a word, weighty_sentences
  // scores all of them.
  auto flush = [&](std::size_t end) {
    std::string s = trim(text.substr(start, end - start));
    if (!s.empty() && !tokenize(s).empty()) out.push_back(std::move(s));
  };
  while (i < text.size()) {
    std::size_t len;
    char32_t c = decode_at(text, i, len);
    i += len;
    if (!is_sentence_end(c)) continue;
    // Runs like "?!" or "..." stay with their sentence; a closing quote too.
    while (i < text.size()) {
      char32_t n = decode_at(text, i, len);
      if (n == '.' || n == '!' || n == '?' || n == 0x2026 || n == '"' || n == 0x201D ||
          n == 0x2019 || n == ')')
        i += len;
      else
        break;
    }
    // A mark with text right behind it does not end the sentence, so the stop in "3.5" is passed
    // over and start stays put. A newline ends it whatever follows.
    if (c != '\n' && i < text.size() && !is_space_byte(text[i])) continue;  // "3.5", "e.g.x"
    flush(i);
    start = i;
  }
  // Text after the last end mark still counts as a sentence, so a passage without punctuation
  // gives one.
  if (start < text.size()) flush(text.size());
  return out;
}

// ---- anonymising -------------------------------------------------------------

Anonymized anonymize(std::string_view text) {
  static const std::set<std::string> months = {"january",   "february", "march",    "april",
                                               "may",       "june",     "july",     "august",
                                               "september", "october",  "november", "december"};
  static const std::set<std::string> weekdays = {"monday", "tuesday",  "wednesday", "thursday",
                                                 "friday", "saturday", "sunday"};
  // The word before a capitalised one decides how it is replaced: "in Lisbon" becomes "in a
  // place", while "with Anna" becomes "with someone".
  static const std::set<std::string> place_lead = {
      "in",       "at",      "to",      "from",    "near",   "into", "across",
      "visiting", "toward",  "towards", "outside", "inside", "on",   "left",
      "leaving",  "through", "around",  "moved",   "via"};
  static const std::set<std::string> streets = {"street",    "road",   "avenue", "lane",
                                                "boulevard", "square", "st",     "rd"};
  // These make a following number an age: "turned 40" becomes "turned that age", while "bought 40"
  // becomes "bought some".
  static const std::set<std::string> age_lead = {"was",     "am",   "i'm", "turned", "turn",
                                                 "turning", "aged", "age", "be",     "is"};
  static const std::set<std::string> not_names = {"i",   "i'm", "i've", "i'll", "i'd",
                                                  "god", "mom", "dad",  "mum"};
  // Together with the stopwords, these are words whose capital at the start of a sentence says
  // nothing. They are kept even when they open several sentences, which would otherwise count as
  // evidence for a name.
  static const std::set<std::string> openers = {
      "sometimes", "perhaps",   "tonight",    "later",     "first",  "last",    "afterwards",
      "everyone",  "everybody", "somewhere",  "nobody",    "all",    "and",     "but",
      "so",        "then",      "when",       "after",     "before", "because", "there",
      "here",      "this",      "that",       "it",        "we",     "they",    "he",
      "she",       "you",       "my",         "our",       "his",    "her",     "their",
      "once",      "still",     "even",       "again",     "now",    "soon",    "never",
      "always",    "often",     "mostly",     "anyway",    "also",   "morning", "evening",
      "night",     "nothing",   "everything", "something", "why",    "how",     "what",
      "who",       "where",     "if",         "not",       "no",     "yes",     "oh",
      "well",      "okay",      "sure",       "thanks",    "thank",  "dear",    "hello"};

  auto words = tokenize(text);
  // Evidence is gathered over the whole text before anything is replaced, so a name that opens the
  // first sentence can be recognised by a mention further down.
  std::set<std::string> capitalised_midway;
  auto is_cap = [](const Word& w) {
    return std::isupper(static_cast<unsigned char>(w.text[0])) != 0;
  };
  std::map<std::string, int> sentence_openers;
  // "Mara" and "Mara's" are the same name.
  auto key = [](const Word& w) {
    // Works on the lowered form, where the typographic apostrophe is already folded, so both ways
    // of writing the possessive lead to the same key.
    return w.lower.ends_with("'s") ? w.lower.substr(0, w.lower.size() - 2) : w.lower;
  };
  for (const auto& w : words) {
    if (!w.sentence_start && is_cap(w)) capitalised_midway.insert(key(w));
    if (w.sentence_start && is_cap(w)) ++sentence_openers[key(w)];
  }

  std::size_t names = 0, places = 0, dates = 0, ages = 0, numbers = 0, emails = 0, replaced = 0;
  std::string out;
  std::size_t copied = 0;
  // Copies the untouched text since the last replacement, then the new words. Calls must come in
  // rising order without overlap, or b - copied would wrap; the loop ensures this by moving i to
  // the last word it consumed. The text after the last replacement is appended once the loop is
  // done.
  auto replace = [&](std::size_t b, std::size_t e, std::string_view with) {
    out.append(text.substr(copied, b - copied));
    out.append(with);
    copied = e;
  };

  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    const std::string prev = i > 0 ? words[i - 1].lower : "";
    // An address: word@word.word, taken whole.
    if (w.end < text.size() && text[w.end] == '@' && i + 1 < words.size() &&
        words[i + 1].begin == w.end + 1) {
      // Follows the parts after the at sign for as long as a single dot joins them. With three
      // such parts j ends on the third, and replaced goes up by 4, the word before the sign
      // included.
      std::size_t j = i + 1;
      while (j + 1 < words.size() && words[j + 1].begin == words[j].end + 1 &&
             text[words[j].end] == '.')
        ++j;
      replace(w.begin, words[j].end, "an address");
      ++emails;
      replaced += j - i + 1;
      i = j;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(w.text[0]))) {
      // The year is tested before the age, so "was 1998" becomes "was that year" and not an age.
      // Four digits starting with 19 or 20 count as a year; "1850" falls through to the plain
      // number case unless an age word stands by it.
      bool year = w.text.size() == 4 &&
                  (w.text.rfind("19", 0) == 0 || w.text.rfind("20", 0) == 0) &&
                  std::all_of(w.text.begin(), w.text.end(),
                              [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
      bool age =
          !year &&
          (age_lead.count(prev) > 0 ||
           (i + 2 < words.size() && words[i + 1].lower == "years" && words[i + 2].lower == "old"));
      if (year) {
        replace(w.begin, w.end, "that year");
        ++dates;
      } else if (age) {
        replace(w.begin, w.end, "that age");
        ++ages;
      } else {
        replace(w.begin, w.end, "some");
        ++numbers;
      }
      ++replaced;
      continue;
    }
    // The capital is required because "may" and "march" are also everyday words.
    if (months.count(w.lower) && is_cap(w)) {
      // "March 14, 2021" is one date.
      std::size_t j = i;
      // A gap of up to 2 bytes takes in the comma and space. In "March 14, 2021" the gaps are 1
      // and 2, so j moves two words on and replaced grows by 3.
      while (j + 1 < words.size() &&
             std::isdigit(static_cast<unsigned char>(words[j + 1].text[0])) &&
             words[j + 1].begin - words[j].end <= 2)
        ++j;
      replace(w.begin, words[j].end, "that season");
      ++dates;
      replaced += j - i + 1;
      i = j;
      continue;
    }
    if (weekdays.count(w.lower) && is_cap(w)) {
      replace(w.begin, w.end, "that day");
      ++dates;
      ++replaced;
      continue;
    }
    if (!is_cap(w) || not_names.count(w.lower)) continue;
    // A capitalised word that opens a sentence is a name only with some evidence: it is capitalised
    // mid-sentence too, it owns something ("Mara's"), it opens several sentences, or it leads a
    // list of names ("Anna, Ben and Carl").
    if (w.sentence_start) {
      if (stopwords().count(key(w)) || openers.count(key(w))) continue;
      auto gap = [&](std::size_t k) {
        return text.substr(words[k].end, words[k + 1].begin - words[k].end);
      };
      // The next word must be capitalised without opening a sentence of its own and follow a comma
      // or an ampersand. The test after this one handles two names joined by "and", where the
      // capital is two words on.
      bool listed = i + 1 < words.size() && is_cap(words[i + 1]) && !words[i + 1].sentence_start &&
                    (gap(i) == ", " || gap(i) == " & " || gap(i) == ",");
      if (!listed && i + 2 < words.size() && words[i + 1].lower == "and" && is_cap(words[i + 2]) &&
          !not_names.count(words[i + 2].lower))
        listed = true;
      bool owns = w.lower.ends_with("'s");
      bool evidence =
          capitalised_midway.count(key(w)) || owns || listed || sentence_openers[key(w)] > 1;
      // Without evidence the word stays, so "Rain fell." is kept when "Rain" shows up just this
      // once.
      if (!evidence) continue;
    }
    // "New York", "Anna Maria": one replacement for the whole run.
    std::size_t j = i;
    // Only a single space joins a run, so "New York" is one replacement of two words, while "Anna,
    // Ben" is handled as two names.
    while (j + 1 < words.size() && is_cap(words[j + 1]) && !not_names.count(words[j + 1].lower) &&
           words[j + 1].begin == words[j].end + 1 && text[words[j].end] == ' ')
      ++j;
    // Keeps the possessive, so that "Mara's coat" reads "someone's coat" in the middle of a
    // sentence.
    std::string tail;
    const std::string& last = words[j].lower;
    if (last.size() > 2 && (last.ends_with("'s"))) tail = "'s";
    // The last word of the run decides, so "Baker Street" becomes "a street" whatever comes before
    // it. A street also counts as a place in the totals.
    bool street = streets.count(words[j].lower) > 0;
    bool place = street || place_lead.count(prev) > 0;
    std::string with = street ? "a street" : place ? "a place" : "someone";
    if (w.sentence_start && !place) with = "Someone";
    replace(w.begin, words[j].end, with + tail);
    (place ? places : names) += 1;
    // Counts the words consumed, while the counters per kind count replacements. "New York" adds 2
    // here and 1 to its kind; float_result sets this figure against the word count.
    replaced += j - i + 1;
    i = j;
  }
  out.append(text.substr(copied));

  Anonymized a;
  a.text = std::move(out);
  a.replaced = replaced;
  a.words = words.size();
  // The notes give kinds and counts and leave out the words that were replaced, since quoting
  // those would undo the work.
  if (names) a.redactions.push_back(plural(names, "1 personal name", "personal names"));
  if (places)
    a.redactions.push_back(places == 1 ? "a place name" : std::to_string(places) + " place names");
  if (dates)
    a.redactions.push_back(dates == 1 ? "a specific date"
                                      : std::to_string(dates) + " specific dates");
  if (ages) a.redactions.push_back(ages == 1 ? "an age" : std::to_string(ages) + " ages");
  if (numbers)
    a.redactions.push_back(numbers == 1 ? "a number that could identify"
                                        : std::to_string(numbers) + " numbers that could identify");
  if (emails)
    a.redactions.push_back(emails == 1 ? "an email address"
                                       : std::to_string(emails) + " email addresses");
  return a;
}

// ---- the four readings --------------------------------------------------------

Json mirror_reading(std::string_view passage) {
  const auto sentences = split_sentences(passage);
  const auto words = tokenize(passage);
  const auto top = top_words(words);
  const auto h = hash_of(passage);

  static const std::array<const char*, 5> hear = {
      "You say it plainly: {a}.", "{a} \xE2\x80\x94 that line carries weight.",
      "Underneath it all: {a}.", "You name it yourself: {a}.", "There is this, too: {a}."};
  Json what = Json::array();
  unsigned n = 0;
  // n steps through the templates from a start set by the hash. There are five templates and at
  // most five sentences, so no template appears twice in one reading.
  for (auto idx : weighty_sentences(sentences, 5))
    what.push_back(fill(hear[(h + n++) % hear.size()], q(shorten(sentences[idx], 14))));
  // Tops the list up to three with the most frequent words, so the list ends with three to five
  // lines.
  for (std::size_t k = 0; what.size() < 3 && k < top.size(); ++k)
    what.push_back(top[k].count > 1
                       ? "You come back to " + q(top[k].word) + " " + std::to_string(top[k].count) +
                             " times."
                       : "The word " + q(top[k].word) + " is there, almost in passing.");
  static const std::array<const char*, 3> sparse = {
      "You kept this short; the few words there are matter.",
      "Something here is still waiting to be said.",
      "The silence around these words is part of what you wrote."};
  // The index stays in range because at most three lines can be lacking and sparse has three. An
  // empty passage uses all of them.
  for (std::size_t k = 0; what.size() < 3; ++k) what.push_back(sparse[k]);

  std::string pattern;
  // top is sorted by count, so if its first word appears once, no word repeats. The second word is
  // mentioned only if it repeats as well.
  if (!top.empty() && top[0].count > 1) {
    pattern = q(top[0].word) + " returns " + std::to_string(top[0].count) + " times";
    if (top.size() > 1 && top[1].count > 1)
      pattern += ", and " + q(top[1].word) + " keeps it company";
    pattern += ". The passage circles it rather than landing on it.";
  } else if (!sentences.empty()) {
    pattern = "The passage moves in one breath from " + q(shorten(sentences.front(), 6)) +
              " onward, naming things once and not looking back.";
  } else {
    pattern =
        "There is almost nothing here yet, and the pattern may be that: beginning, then stopping.";
  }

  std::string tension;
  // A contrast within one sentence is preferred. Next come the first and last sentences, which
  // need two sentences to differ, and then a fixed line, so the field is filled for any passage.
  if (auto c = find_contrast(sentences)) {
    tension =
        q(c->before) + " and " + q(c->after) + " sit side by side; neither cancels the other.";
  } else if (sentences.size() >= 2) {
    tension = "You open with " + q(shorten(sentences.front(), 8)) + " and arrive at " +
              q(shorten(sentences.back(), 8)) + "; both are true at once.";
  } else {
    tension = "What you wrote and what you held back pull gently against each other.";
  }

  static const std::array<const char*, 4> questions = {
      "What would change if you let {a} be exactly as it is, just for today?",
      "What does {a} ask of you that you have not yet given?",
      "If {a} could speak for itself, what would it want you to hear?",
      "Where else in your life does {a} show up, quietly?"};
  // An empty passage, or one of stopwords alone, has no top word; "this" then stands in without
  // quotation marks.
  std::string anchor = !top.empty() ? q(top[0].word) : std::string("this");
  std::string question = fill(pick(questions, h, 1), anchor);

  std::string reflection;
  if (sentences.size() >= 2)
    reflection = "Between " + q(shorten(sentences.front(), 5)) + " and " +
                 q(shorten(sentences.back(), 5)) + ", something in you is already listening.";
  else if (!sentences.empty())
    reflection = "You wrote " + q(shorten(sentences.front(), 8)) +
                 ", and wrote it down; that is already a kind of attention.";
  else
    reflection = "An empty page is also a mirror; it waits with you.";

  Json r = Json::object();
  r["what_i_hear"] = what;
  r["pattern"] = pattern;
  r["tension"] = tension;
  r["question"] = question;
  r["reflection"] = reflection;
  return r;
}

Json dream_reading(std::string_view passage, const std::vector<std::string>& authors) {
  const auto sentences = split_sentences(passage);
  const auto words = tokenize(passage);
  const auto top = top_words(words);
  const std::string image = dream_image(words, top);
  const std::string qi = q(image);

  // The backend's prompt names the three authors; without them the schools stand in.
  static const std::array<const char*, 3> schools = {
      "a depth psychologist", "an archetypal psychologist", "a teacher of embodied imagination"};
  // i must stay below 3, the size of schools. A missing or empty author falls back by position, so
  // a prompt that names one author still gives three lenses.
  auto who = [&](std::size_t i) {
    return i < authors.size() && !authors[i].empty() ? authors[i] : std::string(schools[i]);
  };

  // The weightiest sentence, cut to 12 words. It is empty when the passage has no sentences, and
  // the second lens then leaves out its quote and dashes.
  std::string detail = sentences.empty()
                           ? std::string()
                           : shorten(sentences[weighty_sentences(sentences, 1).empty()
                                                   ? 0
                                                   : weighty_sentences(sentences, 1)[0]],
                                     12);

  Json lenses = Json::array();
  lenses.push_back(
      {{"who", who(0)},
       {"lens", "This lens might attend to " + qi +
                    " as a figure sent up from below \xE2\x80\x94 something of the shadow, or of "
                    "the larger Self, "
                    "asking to be met rather than solved, as part of a longer becoming."}});
  lenses.push_back(
      {{"who", who(1)},
       {"lens",
        "Stay with " + qi + " exactly as it came" +
            (detail.empty() ? std::string() : " \xE2\x80\x94 " + q(detail) + " \xE2\x80\x94") +
            " before it becomes a symbol of anything. Let the dream be a dream."}});
  lenses.push_back({{"who", who(2)},
                    {"lens", "Go back inside the dream and stand near " + qi +
                                 ". Where in your body do you feel it, and what happens there if "
                                 "you stay a moment longer?"}});

  std::string shadow = "Just out of sight of " + qi +
                       " something may be waiting in the next room; it need not be named yet.";
  for (const auto& s : sentences) {
    auto low = " " + ascii_lower(s) + " ";
    if (low.find(" not ") != std::string::npos || low.find("n't ") != std::string::npos ||
        low.find(" never ") != std::string::npos || low.find(" no ") != std::string::npos ||
        low.find("n\xE2\x80\x99t ") != std::string::npos) {
      shadow = "You noticed " + q(shorten(s, 12)) +
               ". Perhaps what is refused there is waiting, gently, in the next room.";
      break;
    }
  }

  std::string thread = "This week, watch for " + qi + " in waking life";
  if (top.size() > 1)
    thread += " \xE2\x80\x94 or for " + q(top[1].word) + ", or something that feels like it";
  thread += ".";

  Json r = Json::object();
  r["image"] = image;
  r["lenses"] = lenses;
  r["shadow"] = shadow;
  r["waking_thread"] = thread;
  r["question"] = "What does " + qi + " want from you?";
  return r;
}

Json float_result(std::string_view passage) {
  // This must come first: everything quoted below is taken from a.text, and using the passage
  // itself would put the names back.
  Anonymized a = anonymize(passage);
  const auto sentences = split_sentences(a.text);
  std::vector<std::string> redactions = a.redactions;

  std::string essence;
  for (auto idx : weighty_sentences(sentences, 2)) {
    if (!essence.empty()) essence += " ";
    std::string s = shorten(sentences[idx], 28);
    essence += s;
    // shorten strips the closing mark, so a full stop is added again, except after the ellipsis of
    // a cut sentence.
    if (!s.ends_with("\xE2\x80\xA6")) essence += ".";
  }
  if (essence.empty()) essence = "Some things are easier to carry once they are written down.";

  std::string full = trim(a.text).empty() ? essence : a.text;
  // When most of the passage is who and where, the only safe version is a much smaller one.
  if (a.words >= 4 && a.replaced * 4 >= a.words) {
    // Reached when a quarter or more of the words were replaced, in a text of at least four: 3 of
    // 12 qualifies (3 * 4 >= 12), 2 of 12 does not. full is then overwritten with the short
    // essence, so the longer text is not returned either.
    auto first = weighty_sentences(sentences, 1);
    essence = first.empty() ? essence : shorten(sentences[first[0]], 12);
    if (!essence.ends_with("\xE2\x80\xA6")) essence += ".";
    full = essence;
    redactions.push_back("reduced significantly because identifying details were structural");
  }
  // Keeps the list from being empty, so a reader can tell that nothing was found from a missing
  // answer.
  if (redactions.empty())
    redactions.push_back("no identifying details found; wording kept as written");

  Json r = Json::object();
  r["essence"] = essence;
  r["full"] = full;
  r["redactions"] = redactions;
  return r;
}

Json voice_reading(std::string_view summary) {
  std::map<std::string, std::string> lines;
  std::size_t i = 0;
  // Lines without ": " are ignored, and a label that appears twice keeps its last value. i can
  // equal the size when the summary ends in a newline; the search then finds nothing and the loop
  // stops.
  while (i <= summary.size()) {
    auto nl = summary.find('\n', i);
    std::string line(
        summary.substr(i, nl == std::string_view::npos ? std::string_view::npos : nl - i));
    if (auto colon = line.find(": "); colon != std::string::npos)
      lines[line.substr(0, colon)] = trim(line.substr(colon + 2));
    if (nl == std::string_view::npos) break;
    i = nl + 1;
  }
  // Splits on sep, trims the items and drops empty ones, so "calm, , dry" gives two. An empty
  // string gives an empty list, which is how a label that is not there reaches the code below.
  auto list = [](const std::string& s, const char* sep) {
    std::vector<std::string> out;
    std::size_t b = 0;
    std::string_view sv(s);
    while (b <= sv.size()) {
      auto e = sv.find(sep, b);
      std::string item =
          trim(sv.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
      if (!item.empty()) out.push_back(item);
      if (e == std::string_view::npos) break;
      b = e + std::string_view(sep).size();
    }
    return out;
  };
  auto find_line = [&](std::string_view prefix) -> std::string {
    for (auto& [k, v] : lines)
      if (k.rfind(prefix, 0) == 0) return v;
    return {};
  };
  auto adjectives = list(find_line("STYLE ADJECTIVES"), ",");
  auto recurring = list(find_line("MOST RECURRING WORDS"), ",");
  auto tendencies = list(find_line("PROFILE TENDENCIES"), ",");
  auto neighbours = list(find_line("NEAREST AUTHOR NEIGHBORS"), ",");
  std::vector<std::string> territories;
  // Cuts a bracketed remark off each territory, so "sea [12]" becomes "sea". Without a bracket
  // find returns npos and the whole item is kept.
  for (auto& t : list(find_line("DOMINANT LEXICAL TERRITORIES"), ";"))
    territories.push_back(trim(t.substr(0, t.find(" ["))));
  std::string total = find_line("TOTAL WORDS WRITTEN");

  if (adjectives.empty() && recurring.empty() && territories.empty()) {
    // Not a profile we know: read the words themselves.
    for (auto& c : top_words(tokenize(summary))) {
      // Stops at three words, as many as join_quoted is asked for below.
      if (recurring.size() == 3) break;
      recurring.push_back(c.word);
    }
  }

  std::string text;
  std::string across =
      total.empty() ? "Across what you have written" : "Across " + total + " words";
  // Two adjectives are used at most, and with none a neutral phrase takes over, so the text is a
  // full sentence even for an empty summary.
  if (adjectives.size() >= 2)
    text = across + ", your voice reads as " + adjectives[0] + " and " + adjectives[1];
  else if (adjectives.size() == 1)
    text = across + ", your voice reads as " + adjectives[0];
  else
    text = across + ", your voice stays close to its subjects";
  if (!recurring.empty()) text += ", returning to " + join_quoted(recurring, 3);
  text += ".";
  if (!territories.empty()) {
    text += " Much of it lives in the territory of " + territories[0];
    if (territories.size() > 1) text += " and " + territories[1];
    text += ".";
  }
  if (!neighbours.empty()) {
    std::string name = trim(neighbours[0].substr(0, neighbours[0].find(" (")));
    text += " Your sentences cluster near " + name;
    // Picks the first tendency not in the adjective list, so the closing words do not repeat what
    // the opening sentence may have said. If every tendency is an adjective too, the clause is
    // left out.
    auto lean = std::find_if(tendencies.begin(), tendencies.end(), [&](const std::string& t) {
      return std::find(adjectives.begin(), adjectives.end(), t) == adjectives.end();
    });
    if (lean != tendencies.end()) text += ", leaning " + *lean;
    text += ".";
  } else if (!tendencies.empty()) {
    // Tendencies get a sentence of their own only when there is no neighbour to attach them to.
    // The plain closing line below needs neighbours, tendencies and territories all to be missing.
    text += " The writing leans " + tendencies[0] + ".";
  } else if (territories.empty()) {
    text += " You say things once and let them stand.";
  }
  Json r = Json::object();
  r["text"] = text;
  return r;
}

}  // namespace devsvc
