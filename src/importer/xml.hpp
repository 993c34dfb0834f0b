#pragma once
// Well-formed XML read as a stream of events (expat). Document type declarations are refused, so
// no entity of the document's own can expand.
#include <optional>
#include <string>
#include <string_view>

namespace veyra::importer {

class XmlEvents {
 public:
  virtual ~XmlEvents() = default;
  // attrs: name, value, name, value, ..., nullptr. Names keep their prefixes ("w:p").
  virtual void start(std::string_view name, const char** attrs) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view s) = 0;
};

// The parser's text when the document is not well-formed XML; nothing on success.
std::optional<std::string> parse_xml(std::string_view xml, XmlEvents& events);

// The value of an attribute, or nullptr.
const char* xml_attr(const char** attrs, std::string_view name);

}  // namespace veyra::importer
