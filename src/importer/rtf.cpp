/*
 * Turns RTF into plain text in one forward pass, keeping a stack of group states that braces push
 * and pop. Control words change the top state or emit characters, and text that is not skipped
 * goes either to the paragraph builder or to a buffer for the open footnote. Bytes in the
 * document's code page are gathered in a buffer of their own and decoded as a run, so that buffer
 * has to be flushed before other text is emitted, or the order would change. The entry point for
 * raw file bytes checks the signature first; the direct one converts whatever it is given.
 */
#include "importer/rtf.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "importer/charset.hpp"
#include "importer/paragraphs.hpp"

namespace veyra::importer {

namespace {

// Deeper than any writer nests; beyond it groups are still counted but their text is skipped.
constexpr std::size_t kMaxGroups = 4096;

// Matched exactly, case included. A field's instruction is listed but its result is not, so the
// visible text of a link is kept.
constexpr std::string_view kSkipped[] = {"fonttbl",
                                         "colortbl",
                                         "stylesheet",
                                         "info",
                                         "header",
                                         "headerl",
                                         "headerr",
                                         "headerf",
                                         "footer",
                                         "footerl",
                                         "footerr",
                                         "footerf",
                                         "pict",
                                         "object",
                                         "objdata",
                                         "themedata",
                                         "colorschememapping",
                                         "latentstyles",
                                         "datastore",
                                         "listtable",
                                         "listoverridetable",
                                         "rsidtbl",
                                         "generator",
                                         "xmlnstbl",
                                         "mmathPr",
                                         "pgdsctbl",
                                         "fldinst",
                                         "filetbl",
                                         "revtbl",
                                         "bkmkstart",
                                         "bkmkend",
                                         "xe",
                                         "tc",
                                         "txe",
                                         "annotation",
                                         "atnid",
                                         "atnauthor",
                                         "atndate",
                                         "shpinst",
                                         "nonshppict",
                                         "template",
                                         "docvar",
                                         "userprops"};

bool is_skipped(std::string_view word) {
  for (std::string_view s : kSkipped)
    if (s == word) return true;
  return false;
}

// Takes the first prefixed name that charset_known accepts, so 437 is tried as windows-437, then
// cp437, then ibm-437. A number with no known name falls back to windows-1252, the same page a
// document without \ansicpg gets.
std::string code_page_name(int cpg) {
  if (cpg == 10000) return "macintosh";
  if (cpg == 65001) return "UTF-8";
  for (const char* prefix : {"windows-", "cp", "ibm-"}) {
    std::string name = prefix + std::to_string(cpg);
    if (charset_known(name)) return name;
  }
  return "windows-1252";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Single use: the position, group stack and buffers are not reset between runs. It holds only a
// view, so the caller's bytes must outlive run().
class RtfReader {
 public:
  explicit RtfReader(std::string_view s) : s_(s) {}

  std::string run() {
    // The document-level state. It is never popped, which is what keeps top() valid at any point
    // of the pass.
    groups_.push_back({});
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '{') {
        ++i_;
        fallback_ = 0;
        flush_bytes();
        // Once one group is past the limit, those nested in it must be counted too, so that each
        // closing brace is paired with the right opening one.
        if (groups_.size() >= kMaxGroups || overflow_ > 0) {
          ++overflow_;
          continue;
        }
        Group g = groups_.back();
        g.destination_pending = false;
        g.note_starts = false;
        groups_.push_back(g);
      } else if (c == '}') {
        ++i_;
        fallback_ = 0;
        close_group();
      } else if (c == '\\') {
        control();
      } else if (c == '\r' || c == '\n') {
        ++i_;
      } else {
        ++i_;
        if (consume_fallback()) continue;
        auto b = static_cast<unsigned char>(c);
        // A raw high byte is treated like \'hh: it waits in bytes_, because a multi-byte code page
        // needs its neighbours to decode it.
        if (b >= 0x80) {
          byte(b);
        } else {
          put(std::string_view(&c, 1));
        }
      }
    }
    flush_bytes();
    return text_.finish();
  }

 private:
  struct Group {
    bool skip = false;
    bool hidden = false;
    int uc = 1;
    bool destination_pending = false;  // "\*" seen, waiting for the destination's word
    bool in_note = false;
    bool note_starts = false;  // this group opened the footnote
    bool list_mark = false;    // the rendered bullet or number of a list item
  };

  Group& top() { return groups_.back(); }

  void close_group() {
    flush_bytes();
    if (overflow_ > 0) {
      --overflow_;
      return;
    }
    if (groups_.size() <= 1) return;  // a stray "}" closes nothing
    // Read before the pop, which destroys the flag.
    bool ended_note = top().note_starts;
    groups_.pop_back();
    if (ended_note) {
      std::string note = std::move(note_);
      note_.clear();
      text_.note(note);
    }
  }

  bool consume_fallback() {
    if (fallback_ == 0) return false;
    --fallback_;
    return true;
  }

  void put(std::string_view s) {
    flush_bytes();
    if (top().skip || top().hidden || overflow_ > 0) return;
    if (top().in_note)
      note_.append(s);
    else
      text_.add(s);
  }

  void byte(unsigned char b) {
    if (top().skip || top().hidden || overflow_ > 0) return;
    bytes_.push_back(static_cast<char>(b));
  }

  // Decodes the gathered run in one call. There is no skip or hidden test here because byte() made
  // it when each byte arrived.
  void flush_bytes() {
    if (bytes_.empty()) return;
    std::string bytes = std::move(bytes_);
    bytes_.clear();
    std::string utf8 = charset_to_utf8(bytes, code_page_);
    if (top().in_note)
      note_ += utf8;
    else
      text_.add(utf8);
  }

  void paragraph() {
    flush_bytes();
    if (top().skip || overflow_ > 0) return;
    if (top().in_note)
      note_ += "\n";
    else
      text_.end_paragraph();
  }

  void control() {
    ++i_;  // the backslash
    if (i_ >= s_.size()) return;
    char c = s_[i_];
    if (!is_letter(c)) {
      ++i_;
      symbol(c);
      return;
    }
    std::size_t start = i_;
    while (i_ < s_.size() && is_letter(s_[i_]) && i_ - start < 32) ++i_;
    std::string_view word = s_.substr(start, i_ - start);
    bool has_param = false;
    long param = 0;
    bool negative = false;
    if (i_ < s_.size() && s_[i_] == '-') {
      negative = true;
      ++i_;
    }
    std::size_t digits = 0;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && digits < 10) {
      param = param * 10 + (s_[i_] - '0');
      ++i_;
      ++digits;
      has_param = true;
    }
    if (negative) param = -param;
    if (i_ < s_.size() && s_[i_] == ' ') ++i_;  // the delimiter space is part of the word
    word_(word, has_param, param);
  }

  void symbol(char c) {
    switch (c) {
      case '\\':
      case '{':
      case '}':
        if (!consume_fallback()) put(std::string_view(&c, 1));
        return;
      case '\'': {
        int hi = i_ < s_.size() ? hex_value(s_[i_]) : -1;
        int lo = i_ + 1 < s_.size() ? hex_value(s_[i_ + 1]) : -1;
        // Without two hex digits only the \' is dropped, and what follows is read as ordinary
        // text.
        if (hi < 0 || lo < 0) return;
        // Step over the digits before the fallback test, or a skipped \'hh would leave them behind
        // as text. For \'e9 the byte is 14 * 16 + 9 = 233.
        i_ += 2;
        if (consume_fallback()) return;
        byte(static_cast<unsigned char>(hi * 16 + lo));
        return;
      }
      case '*': top().destination_pending = true; return;
      case '~': put("\u00A0"); return;
      case '_': put("-"); return;  // non-breaking hyphen
      case '-': return;            // optional hyphen
      case '\n':
      case '\r': paragraph(); return;
      default: return;
    }
  }

  void word_(std::string_view w, bool has_param, long param) {
    // Past the limit top() is still the last group kept, so a word from a deeper group must not
    // alter it. \bin is let through because its raw data may contain braces that would upset the
    // count.
    if (overflow_ > 0 && w != "bin") return;
    Group& g = top();
    if (g.destination_pending) {
      g.destination_pending = false;
      // "{\*\word ...}": a destination this reader does not know; its text is not the document's.
      if (w != "footnote") {
        g.skip = true;
        return;
      }
    }
    // Nested groups inherit the flag, and it lasts until this group closes. Skipped content is
    // still tokenized so that braces stay balanced.
    if (is_skipped(w)) {
      g.skip = true;
      return;
    }
    if (w == "bin") {
      // Binary data follows: skip exactly that many bytes.
      if (has_param && param > 0)
        i_ += std::min<std::size_t>(static_cast<std::size_t>(param), s_.size() - i_);
      return;
    }
    if (w == "u" && has_param) {
      // Units above 32767 are written as negative 16-bit numbers: -10179 becomes 55357, which is
      // 0xD83D.
      long v = param < 0 ? param + 65536 : param;
      flush_bytes();
      emit_utf16(static_cast<char32_t>(v));
      fallback_ = g.uc < 0 ? 0 : g.uc;
      return;
    }
    // A whole control word counts as one fallback character and then has no effect.
    if (consume_fallback()) return;
    if (w == "uc") {
      g.uc = has_param ? static_cast<int>(param) : 1;
    } else if (w == "ansicpg" && has_param) {
      // Bytes already gathered belong to the old code page and must be decoded before it changes.
      flush_bytes();
      code_page_ = code_page_name(static_cast<int>(param));
    } else if (w == "par" || w == "sect" || w == "page") {
      paragraph();
    } else if (w == "line") {
      put("\n");
    } else if (w == "listtext" || w == "pntext") {
      g.list_mark = true;
    } else if (w == "tab" || w == "cell") {
      // A list item's number or bullet stands before its text with one space.
      put(g.list_mark ? " " : "\t");
    } else if (w == "row") {
      paragraph();
    } else if (w == "v") {
      // \v and \v1 hide text, \v0 shows it again.
      g.hidden = !has_param || param != 0;
    } else if (w == "footnote") {
      g.in_note = true;
      // Marks the group whose closing brace hands the note to text_; groups nested in it only
      // share in_note.
      g.note_starts = true;
      note_.clear();
    } else if (w == "chftn") {
      // The footnote's number: the mark is written where the note is placed.
    } else if (w == "emdash") {
      put("\u2014");
    } else if (w == "endash") {
      put("\u2013");
    } else if (w == "bullet") {
      put("\u2022");
    } else if (w == "lquote") {
      put("\u2018");
    } else if (w == "rquote") {
      put("\u2019");
    } else if (w == "ldblquote") {
      put("\u201C");
    } else if (w == "rdblquote") {
      put("\u201D");
    } else if (w == "emspace" || w == "enspace" || w == "qmspace") {
      put(" ");
    }
  }

  // \u gives UTF-16 units: a high surrogate waits for its low half.
  void emit_utf16(char32_t unit) {
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;
      return;
    }
    std::string s;
    // Symbol-font bullets live in the private use area; as text they are a plain bullet.
    if (top().list_mark && unit >= 0xF000 && unit <= 0xF0FF) unit = 0x2022;
    // 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xDC00 && unit <= 0xDFFF && high_ != 0)
      append_utf8(s, 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
    else
      append_utf8(s, unit);
    // Forgotten after any other unit, so a later low half cannot pair with a stale high one.
    high_ = 0;
    put(s);
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::vector<Group> groups_;
  int fallback_ = 0;
  std::size_t overflow_ = 0;  // groups opened past kMaxGroups, skipped whole
  char32_t high_ = 0;
  // Kept outside Group, so a change made inside a group outlasts it.
  std::string code_page_ = "windows-1252";
  std::string bytes_;
  std::string note_;
  ParagraphText text_;
};

}  // namespace

std::string rtf_to_text(std::string_view rtf) { return RtfReader(rtf).run(); }

Result<std::string> read_rtf_bytes(std::string_view data) {
  std::string_view head = data.substr(0, 16);
  std::size_t at = head.find("{\\rtf");
  // Only blanks and byte-order-mark bytes may precede the signature, which must lie wholly within
  // the first 16 bytes: a 3-byte mark plus the 5-byte signature ends at 8.
  if (at == std::string_view::npos ||
      head.substr(0, at).find_first_not_of(" \t\r\n\xEF\xBB\xBF") != std::string_view::npos)
    return fail(
        AppError::import("rtf: the file is not an RTF document (it does not begin with {\\rtf)"));
  return rtf_to_text(data);
}

}  // namespace veyra::importer
