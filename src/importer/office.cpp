// The word processors' own formats: DOCX (word/document.xml) and ODT (content.xml).
#include <map>
#include <string>
#include <vector>

#include "importer/archive.hpp"
#include "importer/paragraphs.hpp"
#include "importer/readers.hpp"
#include "importer/xml.hpp"
#include "lib/utf8.hpp"

namespace veyra::importer {

namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

using Notes = std::map<std::string, std::string>;

// Shared by both formats: a stack of open elements and a depth below which nothing is text.
class Walker : public XmlEvents {
 protected:
  // Only right in start after push, when the last name is the element itself and the one before it
  // its parent.
  bool parent_is(std::string_view name) const {
    return open_.size() >= 2 && open_[open_.size() - 2] == name;
  }
  bool skipping() const { return skip_from_ != 0; }
  // Call it after push, so that the recorded depth is that of the element to skip and never 0,
  // which means none. A skip already running is kept.
  void skip_subtree() {
    if (skip_from_ == 0) skip_from_ = open_.size();
  }
  void push(std::string_view name) { open_.emplace_back(name); }
  void pop() {
    // Compared before the name is removed, because the depth still includes the closing element.
    // With a skip set at depth 4, a child closing at depth 5 changes nothing; the element closing
    // at 4 ends it.
    if (skip_from_ == open_.size()) skip_from_ = 0;
    if (!open_.empty()) open_.pop_back();
  }

 private:
  std::vector<std::string> open_;
  std::size_t skip_from_ = 0;  // depth of the element whose subtree is skipped; 0: none
};

// WordprocessingML: text only from w:t; w:tab a space, w:br and w:cr line breaks, the hyphens as
// Word shows them, footnote and endnote references as marks whose notes follow.
class DocxText : public Walker {
 public:
  // Reads the main document. The maps are not owned and must outlive the reader; collect_ stays
  // null, which is how the other methods tell the two uses apart.
  DocxText(const Notes* footnotes, const Notes* endnotes) : foot_(footnotes), end_(endnotes) {}

  // In a notes part each w:footnote / w:endnote is read into `notes` by its id.
  explicit DocxText(Notes* collect) : collect_(collect) {}

  void start(std::string_view name, const char** attrs) override {
    push(name);
    if (skipping()) return;
    if (name == "mc:Fallback" || name == "w:delText" || name == "w:instrText" || name == "w:del") {
      skip_subtree();  // a copy for older readers, deleted text, field codes
      return;
    }
    if (collect_ != nullptr && (name == "w:footnote" || name == "w:endnote")) {
      const char* type = xml_attr(attrs, "w:type");
      const char* id = xml_attr(attrs, "w:id");
      // A note without a type is a normal one; without an id no reference could find it.
      if ((type != nullptr && std::string_view(type) != "normal") || id == nullptr) {
        skip_subtree();  // the separator lines
        return;
      }
      note_id_ = id;
      // Starts each note empty, so that nothing from the one before runs into it.
      text_ = ParagraphText();
      return;
    }
    if (name == "w:t") {
      in_t_ = true;
    } else if (name == "w:tab" && parent_is("w:r")) {
      // Only within a run: in a paragraph's properties w:tab defines a tab stop and is no
      // character.
      text_.add(" ");
    } else if (name == "w:ptab") {
      text_.add(" ");
    } else if (name == "w:br" || name == "w:cr") {
      text_.line_break();
    } else if (name == "w:noBreakHyphen") {
      text_.add("-");
    } else if (name == "w:numPr" && parent_is("w:pPr")) {
      // The paragraph properties come before its runs, so the bullet lands ahead of the text.
      // Numbered lists get the same bullet, as the numbering itself is not looked up.
      text_.add("\u2022 ");
    } else if (name == "w:footnoteReference" || name == "w:endnoteReference") {
      const Notes* notes = name == "w:footnoteReference" ? foot_ : end_;
      const char* id = xml_attr(attrs, "w:id");
      // Stays empty when the note is not found, as for a reference inside a notes part, where both
      // maps are null; the mark is set all the same.
      std::string body;
      if (notes != nullptr && id != nullptr)
        if (auto it = notes->find(id); it != notes->end()) body = it->second;
      text_.note(body);
    }
  }

  void end(std::string_view name) override {
    // Must be read before pop, which ends the skip at the skipped element's own end tag. That tag
    // has to be ignored as well: a separator's end tag would otherwise store text under the
    // previous note's id.
    bool was_skipping = skipping();
    pop();
    if (was_skipping) return;
    if (name == "w:t") {
      in_t_ = false;
    } else if (name == "w:p") {
      text_.end_paragraph();
    } else if (collect_ != nullptr && (name == "w:footnote" || name == "w:endnote")) {
      (*collect_)[note_id_] = std::string(trim(text_.finish()));
    }
  }

  void text(std::string_view s) override {
    // White space that only lays out the XML lies outside w:t and is dropped here.
    if (in_t_ && !skipping()) text_.add(s);
  }

  std::string finish() { return text_.finish(); }

 private:
  const Notes* foot_ = nullptr;
  const Notes* end_ = nullptr;
  Notes* collect_ = nullptr;
  // Set at a note's start tag and used at its end tag; a repeated id replaces the earlier note.
  std::string note_id_;
  bool in_t_ = false;
  ParagraphText text_;
};

// OpenDocument text: paragraphs and headings, text:line-break, text:tab, text:s (runs of
// spaces), lists (a bullet per item), notes as marks whose bodies follow; white space in the
// XML itself collapses as the format says.
class OdtText : public Walker {
 public:
  void start(std::string_view name, const char** attrs) override {
    push(name);
    if (skipping()) return;
    // Comments, the record of tracked changes, descriptions of drawings and form definitions are
    // not running text. The citation is left out because note() sets the mark itself.
    if (name == "office:annotation" || name == "text:tracked-changes" || name == "svg:title" ||
        name == "svg:desc" || name == "text:note-citation" || name == "office:forms") {
      skip_subtree();
      return;
    }
    if (name == "office:body") in_body_ = true;
    if (!in_body_) return;
    ParagraphText& t = current();
    if (name == "text:p" || name == "text:h") {
      // A count and not a flag, because a note's paragraphs lie inside the paragraph that refers
      // to it: when they end the count falls back to 1 and the outer text goes on.
      ++in_para_;
      space_ = true;  // leading white space of a paragraph is not text
      // The first paragraph of an item uses up the bullet, so later ones in the same item get
      // none, and a note's paragraphs never take it.
      if (item_pending_ && note_depth_ == 0) {
        t.add("\u2022 ");
        item_pending_ = false;
      }
    } else if (name == "text:list-item") {
      item_pending_ = true;
    } else if (name == "text:line-break") {
      t.line_break();
      space_ = true;
    } else if (name == "text:tab") {
      t.add("\t");
      space_ = true;
    } else if (name == "text:s") {
      const char* c = xml_attr(attrs, "text:c");
      // A missing count means one space. Text that is no number reads as 0 and is raised to 1, and
      // the upper limit keeps a huge count from filling memory.
      long n = c != nullptr ? std::strtol(c, nullptr, 10) : 1;
      if (n < 1) n = 1;
      if (n > 1000) n = 1000;
      t.add(std::string(static_cast<std::size_t>(n), ' '));
      // These spaces are meant literally, so a space in the text right after them must still
      // count.
      space_ = false;
    } else if (name == "text:note-body") {
      ++note_depth_;
      note_ = ParagraphText();
    }
  }

  void end(std::string_view name) override {
    bool was_skipping = skipping();
    pop();
    if (was_skipping || !in_body_) return;
    if (name == "text:p" || name == "text:h") {
      if (in_para_ > 0) --in_para_;
      current().end_paragraph();
    } else if (name == "text:note-body") {
      // Lowered before current() is called, so that the finished note goes to the text around it
      // and not into itself.
      if (note_depth_ > 0) --note_depth_;
      std::string body = note_.finish();
      current().note(body);
    } else if (name == "office:body") {
      in_body_ = false;
    }
  }

  void text(std::string_view s) override {
    if (skipping() || !in_body_ || in_para_ == 0) return;
    std::string out;
    // space_ lasts from call to call, so a run split over two pieces or spans still collapses: "a
    // " and then " b" give "a b". Going byte by byte is fine, as no byte of a longer UTF-8
    // character equals these ASCII ones.
    for (char c : s) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        if (!space_) out.push_back(' ');
        space_ = true;
      } else {
        out.push_back(c);
        space_ = false;
      }
    }
    current().add(out);
  }

  std::string finish() { return body_.finish(); }

 private:
  // Text goes to the note while one is open, else to the body.
  ParagraphText& current() { return note_depth_ > 0 ? note_ : body_; }

  bool in_body_ = false;
  int in_para_ = 0;
  int note_depth_ = 0;
  bool item_pending_ = false;
  bool space_ = true;
  ParagraphText body_;
  ParagraphText note_;
};

// Fails if the member cannot be read within limit or is not UTF-8; what names the format in the
// message.
Result<std::string> member_text(const ZipArchive& za, std::uint64_t index, std::string_view what,
                                std::uint64_t limit) {
  auto xml = za.read(index, limit);
  if (!xml) return fail(std::move(xml).error());
  if (!is_valid_utf8(*xml))
    return fail(AppError::import(std::string(what) + " read: " + std::string(kNotUtf8)));
  return std::move(*xml);
}

Result<Notes> docx_notes(const ZipArchive& za, std::string_view part, std::uint64_t limit) {
  Notes notes;
  auto idx = za.find(part);
  // A document without notes has no such part, so this is an empty result and no error. A part
  // that is there but cannot be read fails the whole import.
  if (!idx) return notes;
  auto xml = member_text(za, *idx, "docx", limit);
  if (!xml) return fail(std::move(xml).error());
  DocxText reader(&notes);
  if (auto err = parse_xml(*xml, reader))
    return fail(AppError::import("docx read: " + std::string(part) + ": " + *err));
  return notes;
}

}  // namespace

// Empty footnotes or endnotes mean the document has none. Both are read before the document,
// because a reference looks up its note at the moment it is met.
Result<std::string> docx_xml_to_text(std::string_view document, std::string_view footnotes,
                                     std::string_view endnotes) {
  Notes foot, endn;
  for (auto [xml, into] : {std::pair{footnotes, &foot}, std::pair{endnotes, &endn}}) {
    if (xml.empty()) continue;
    DocxText reader(into);
    if (auto err = parse_xml(xml, reader)) return fail(AppError::import("docx read: " + *err));
  }
  DocxText reader(&foot, &endn);
  if (auto err = parse_xml(document, reader)) return fail(AppError::import("docx read: " + *err));
  return reader.finish();
}

// The limit holds for each member by itself, not for their sum. Only word/document.xml is
// required.
Result<std::string> read_docx_bytes(std::string_view archive, std::uint64_t max_member_bytes) {
  auto za = ZipArchive::open(archive, "docx");
  if (!za) return fail(std::move(za).error());
  auto idx = za->find("word/document.xml");
  if (!idx)
    return fail(AppError::import("docx: missing word/document.xml (" + za->last_error() + ")"));
  auto xml = member_text(*za, *idx, "docx", max_member_bytes);
  if (!xml) return fail(std::move(xml).error());
  auto foot = docx_notes(*za, "word/footnotes.xml", max_member_bytes);
  if (!foot) return fail(std::move(foot).error());
  auto endn = docx_notes(*za, "word/endnotes.xml", max_member_bytes);
  if (!endn) return fail(std::move(endn).error());
  // Points into foot and endn, which therefore have to live until finish().
  DocxText reader(&*foot, &*endn);
  if (auto err = parse_xml(*xml, reader)) return fail(AppError::import("docx read: " + *err));
  return reader.finish();
}

Result<std::string> odt_xml_to_text(std::string_view content) {
  // One pass is enough, since ODT keeps each note's body at the place that refers to it.
  OdtText reader;
  if (auto err = parse_xml(content, reader)) return fail(AppError::import("odt read: " + *err));
  return reader.finish();
}

Result<std::string> read_odt_bytes(std::string_view archive, std::uint64_t max_member_bytes) {
  auto za = ZipArchive::open(archive, "odt");
  if (!za) return fail(std::move(za).error());
  auto idx = za->find("content.xml");
  if (!idx) return fail(AppError::import("odt: missing content.xml (" + za->last_error() + ")"));
  auto xml = member_text(*za, *idx, "odt", max_member_bytes);
  if (!xml) return fail(std::move(xml).error());
  return odt_xml_to_text(*xml);
}

}  // namespace veyra::importer
