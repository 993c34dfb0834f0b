#pragma once
// RTF to plain text through a tokenizer of its groups and control words.
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace veyra::importer {

// Paragraphs apart by a blank line, \line a line break, \tab a tab; font, colour and style tables,
// document information, headers, footers, pictures, fields' instructions and every "{\*\...}"
// destination are skipped with everything nested in them; \uN gives its character and skips its
// \ucN fallback; \'hh bytes are read in the document's \ansicpg code page. Footnotes follow the
// entry that refers to them.
std::string rtf_to_text(std::string_view rtf);

// Refuses what does not start as an RTF document ("rtf: ...").
Result<std::string> read_rtf_bytes(std::string_view data);

}  // namespace veyra::importer
