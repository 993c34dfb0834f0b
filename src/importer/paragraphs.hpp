#pragma once
// The text a document reader writes: paragraphs apart by a blank line, and footnotes kept beside
// the entry that refers to them.
#include <string>
#include <string_view>
#include <vector>

#include "importer/text.hpp"

namespace veyra::importer {

class ParagraphText {
 public:
  // A soft hyphen (U+00AD) is a hint for line breaking, not text; a non-breaking hyphen (U+2011)
  // is a hyphen that search and segmentation should see as one.
  void add(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      std::size_t at = s.find_first_of("\xC2\xE2", i);
      if (at == std::string_view::npos) break;
      para_.append(s.substr(i, at - i));
      if (s.substr(at, 2) == "\xC2\xAD") {
        i = at + 2;
      } else if (s.substr(at, 3) == "\xE2\x80\x91") {
        para_.push_back('-');
        i = at + 3;
      } else {
        para_.push_back(s[at]);
        i = at + 1;
      }
    }
    para_.append(s.substr(i));
  }
  void line_break() { para_.push_back('\n'); }
  // A footnote's mark goes where it was referred to, its text after the paragraphs of the entry.
  void note(std::string_view text) {
    std::string mark = "[" + std::to_string(++notes_) + "]";
    para_ += mark;
    std::string_view t = trim(text);
    if (!t.empty()) pending_.push_back(mark + " " + std::string(t));
  }
  void end_paragraph() {
    // Indentation a layout put before a paragraph (a heading's tab, a list's gap) is not text.
    std::size_t lead = para_.find_first_not_of(" \t\n");
    para_.erase(0, lead == std::string::npos ? para_.size() : lead);
    while (!para_.empty() && (para_.back() == ' ' || para_.back() == '\t' || para_.back() == '\n'))
      para_.pop_back();
    // A note never crosses into the next entry: the notes waiting are written before any
    // paragraph that could be a date line.
    // Only notes of earlier paragraphs: this one's own follow it.
    if (carried_ > 0 && could_open_entry(para_)) flush_notes(carried_);
    out_ += para_;
    out_ += "\n\n";
    para_.clear();
    carried_ = pending_.size();
  }
  std::string finish() {
    if (!para_.empty()) end_paragraph();
    flush_notes(pending_.size());
    return collapse_blank_runs(out_);
  }

 private:
  static bool could_open_entry(std::string_view p) {
    std::string_view t = trim(p);
    if (t.size() > 80) return false;
    for (char c : t)
      if (c >= '0' && c <= '9') return true;
    return false;
  }
  void flush_notes(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      out_ += pending_[i];
      out_ += "\n\n";
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
  }

  std::string out_;
  std::string para_;
  std::vector<std::string> pending_;
  std::size_t carried_ = 0;  // notes from paragraphs already written
  int notes_ = 0;
};

}  // namespace veyra::importer
