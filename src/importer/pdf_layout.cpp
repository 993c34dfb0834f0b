#include "importer/pdf_layout.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

#include "importer/text.hpp"

namespace veyra::importer {

namespace {

struct Line {
  std::string text;
  double left = 0, right = 0, top = 0, bottom = 0;
  double size = 0;  // the largest font on the line
  double first_word_width = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Symbol fonts put their bullets in the private use area; as text they are a bullet.
std::string plain_bullets(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x83) {
      out += "\u2022";
      i += 2;
      continue;
    }
    if (b == '\f') continue;
    out.push_back(s[i]);
  }
  return out;
}

bool starts_with_bullet(std::string_view s) {
  for (std::string_view b : {"\u2022", "\u25E6", "\u25AA", "\u25CF", "\u2023", "\u2043"})
    if (s.substr(0, b.size()) == b) return true;
  return false;
}

// A bullet or a footnote number glued to the word after it gets its space.
std::string spaced_line_start(std::string text) {
  for (std::string_view b : {"\u2022", "\u25E6", "\u25AA", "\u25CF", "\u2023", "\u2043"})
    if (text.substr(0, b.size()) == b && text.size() > b.size() && text[b.size()] != ' ')
      return text.insert(b.size(), " ");
  // "1The note's text": a note number at the start of a line, then a capitalised word.
  std::size_t d = 0;
  while (d < text.size() && d < 3 && is_digit(text[d])) ++d;
  if (d > 0 && d + 1 < text.size() && text[d] >= 'A' && text[d] <= 'Z' && text[d + 1] >= 'a' &&
      text[d + 1] <= 'z')
    text.insert(d, " ");
  return text;
}

std::vector<Line> lines_of(const PdfPage& page) {
  std::vector<Line> lines;
  const PdfWord* prev = nullptr;
  for (const PdfWord& w : page.words) {
    std::string text = plain_bullets(w.text);
    if (trim(text).empty()) {
      if (prev != nullptr && !lines.empty()) lines.back().text += ' ';
      continue;
    }
    bool same_line = false;
    if (!lines.empty()) {
      Line& l = lines.back();
      double overlap = std::min(l.bottom, w.y + w.h) - std::max(l.top, w.y);
      same_line = overlap >= 0.5 * std::min(l.bottom - l.top, w.h) && w.x >= l.right - 1.0;
    }
    if (!same_line) {
      Line l;
      l.text = text;
      l.left = w.x;
      l.right = w.x + w.w;
      l.top = w.y;
      l.bottom = w.y + w.h;
      l.size = w.font_size;
      l.first_word_width = w.w;
      lines.push_back(std::move(l));
      prev = &w;
      continue;
    }
    Line& l = lines.back();
    double gap = w.x - l.right;
    bool small_mark = w.font_size < 0.8 * l.size;
    bool after_mark = prev != nullptr && prev->font_size < 0.8 * l.size;
    if ((prev != nullptr && prev->space_after) || gap > 0.15 * std::max(w.font_size, 1.0) ||
        (after_mark && !small_mark)) {
      if (l.text.empty() || l.text.back() != ' ') l.text += ' ';
    }
    l.text += text;
    l.right = std::max(l.right, w.x + w.w);
    l.top = std::min(l.top, w.y);
    l.bottom = std::max(l.bottom, w.y + w.h);
    l.size = std::max(l.size, w.font_size);
    prev = &w;
  }
  for (Line& l : lines) {
    std::string_view t = trim(l.text);
    l.text = spaced_line_start(std::string(t));
  }
  return lines;
}

std::string collapsed(std::string_view s) {
  std::string out;
  for (char c : trim(s)) {
    if (c == ' ' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Removes, from the top (or bottom) of every page, a line that stands there on most pages:
// the same words each time, or a page number.
void remove_running(std::vector<std::vector<Line>>& pages, bool top) {
  std::size_t with_text = 0;
  std::map<std::string, std::size_t> counts;
  std::size_t numbers = 0;
  for (const auto& p : pages) {
    if (p.empty()) continue;
    ++with_text;
    const Line& l = top ? p.front() : p.back();
    ++counts[collapsed(l.text)];
    if (is_page_number_line(l.text)) ++numbers;
  }
  if (with_text < 2) return;
  std::size_t most = std::max<std::size_t>(2, (with_text + 1) / 2);
  for (auto& p : pages) {
    // A page with one line left keeps it: that is its text, not its margin.
    if (p.size() < 2) continue;
    const Line& l = top ? p.front() : p.back();
    bool repeated = counts[collapsed(l.text)] >= most;
    bool number = numbers >= most && is_page_number_line(l.text);
    if (!repeated && !number) continue;
    if (top)
      p.erase(p.begin());
    else
      p.pop_back();
  }
}

bool starts_lowercase(std::string_view s) { return !s.empty() && s[0] >= 'a' && s[0] <= 'z'; }

}  // namespace

bool is_page_number_line(std::string_view line) {
  std::string_view t = trim(line);
  if (t.empty() || t.size() > 32) return false;
  int numbers = 0;
  std::size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == ' ' || c == '/' || c == '-' || c == '|' || c == '(' || c == ')' || c == '[' ||
        c == ']' || c == '.' || c == ',') {
      ++i;
      continue;
    }
    if (t.substr(i, 3) == "\u2013" || t.substr(i, 3) == "\u2014") {
      i += 3;
      continue;
    }
    if (is_digit(c)) {
      // A page's number and perhaps the count: a third number makes a date or a figure.
      if (++numbers > 2) return false;
      while (i < t.size() && is_digit(t[i])) ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && ((t[j] >= 'a' && t[j] <= 'z') || (t[j] >= 'A' && t[j] <= 'Z'))) ++j;
    if (j == i) return false;
    std::string word;
    for (std::size_t k = i; k < j; ++k) word.push_back(static_cast<char>(t[k] | 0x20));
    if (word != "page" && word != "p" && word != "pg" && word != "of") return false;
    i = j;
  }
  return numbers > 0;
}

std::string pdf_layout_text(const std::vector<PdfPage>& in) {
  std::vector<std::vector<Line>> pages;
  pages.reserve(in.size());
  for (const PdfPage& p : in) pages.push_back(lines_of(p));
  // Two passes: a header of two lines, or a page number under a running footer.
  for (int pass = 0; pass < 2; ++pass) {
    remove_running(pages, true);
    remove_running(pages, false);
  }

  // The text's right edge: the page's width less a margin as wide as the left one, or the
  // longest line when that reaches further.
  double left = -1, right_edge = 0;
  for (const auto& p : pages)
    for (const Line& l : p) {
      right_edge = std::max(right_edge, l.right);
      left = left < 0 ? l.left : std::min(left, l.left);
    }
  for (const PdfPage& p : in)
    if (left >= 0 && p.width > 2 * left) right_edge = std::max(right_edge, p.width - left);

  std::string out;
  const Line* prev = nullptr;
  bool prev_on_other_page = false;
  for (const auto& p : pages) {
    for (const Line& l : p) {
      if (prev != nullptr) {
        double space = 0.3 * std::max(prev->size, 1.0);
        // The first word of this line would have fitted on the one before: that line was ended
        // on purpose, not wrapped.
        bool ended = prev->right + space + l.first_word_width < right_edge - 1.0;
        bool paragraph;
        if (prev_on_other_page) {
          paragraph = ended || !starts_lowercase(l.text);
        } else {
          double gap = l.top - prev->bottom;
          double h = std::min(prev->bottom - prev->top, l.bottom - l.top);
          bool size_change = std::fabs(l.size - prev->size) > 0.15 * std::max(l.size, prev->size);
          paragraph = gap > 0.3 * h || size_change || starts_with_bullet(l.text);
        }
        if (paragraph) {
          out += "\n\n";
        } else if (ended) {
          out += "\n";
        } else if (!out.empty() && out.back() == '-' && starts_lowercase(l.text)) {
          // A word broken at its hyphen is written whole again.
        } else {
          out += ' ';
        }
      }
      out += l.text;
      prev = &l;
      prev_on_other_page = false;
    }
    prev_on_other_page = true;
  }
  if (!out.empty()) out += "\n";
  return out;
}

}  // namespace veyra::importer
