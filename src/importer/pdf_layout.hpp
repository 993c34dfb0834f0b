#pragma once
// A PDF's words laid out as text: lines rebuilt from word boxes, running headers, footers and
// page numbers removed, lines of a paragraph joined, paragraphs apart by a blank line.
#include <string>
#include <vector>

namespace veyra::importer {

struct PdfWord {
  std::string text;                   // UTF-8
  double x = 0, y = 0, w = 0, h = 0;  // y grows downwards
  double font_size = 0;
  bool space_after = false;
};

struct PdfPage {
  std::vector<PdfWord> words;  // in reading order
  double width = 0;
};

std::string pdf_layout_text(const std::vector<PdfPage>& pages);

// "3", "- 3 -", "Page 3 of 40", "3 / 40", "p. 3": nothing but a page's number and its words.
bool is_page_number_line(std::string_view line);

}  // namespace veyra::importer
