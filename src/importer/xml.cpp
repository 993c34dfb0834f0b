/*
 * Feeds XML text to expat and hands each element start, element end and text run to an XmlEvents
 * object. A Context on the stack of parse_xml travels through expat's user data pointer, which is
 * how the C callbacks reach the events object and the parser. A document type declaration stops
 * the parse, and the flag it leaves there selects the error text.
 */
#include "importer/xml.hpp"

#include <expat.h>

#include <memory>

namespace veyra::importer {

namespace {

struct ParserCloser {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

struct Context {
  XML_Parser parser;
  XmlEvents* events;
  bool doctype = false;
};

void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
  static_cast<Context*>(data)->events->start(name, attrs);
}
void on_end(void* data, const XML_Char* name) { static_cast<Context*>(data)->events->end(name); }
// Expat may deliver one text run in several calls, and s is not null-terminated, so the length
// must go along.
void on_text(void* data, const XML_Char* s, int len) {
  static_cast<Context*>(data)->events->text(std::string_view(s, static_cast<std::size_t>(len)));
}
void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* c = static_cast<Context*>(data);
  c->doctype = true;
  // XML_FALSE makes the stop final: XML_Parse then returns an error, and doctype tells it apart
  // from malformed text.
  XML_StopParser(c->parser, XML_FALSE);
}

}  // namespace

std::optional<std::string> parse_xml(std::string_view xml, XmlEvents& events) {
  std::unique_ptr<XML_ParserStruct, ParserCloser> p(XML_ParserCreate("UTF-8"));
  if (!p) return "out of memory";
  Context ctx{p.get(), &events};
  XML_SetUserData(p.get(), &ctx);
  XML_SetElementHandler(p.get(), on_start, on_end);
  XML_SetCharacterDataHandler(p.get(), on_text);
  XML_SetStartDoctypeDeclHandler(p.get(), on_doctype);
  // XML_Parse takes its length as an int, hence 16 MiB pieces: 40 MiB goes in as 16, 16 and 8,
  // with just the last marked final.
  constexpr std::size_t kChunk = 1 << 24;
  std::size_t pos = 0;
  // The body runs once even for empty text, so expat still gets a final call and can report the
  // missing root element.
  do {
    std::size_t n = std::min(kChunk, xml.size() - pos);
    bool last = pos + n == xml.size();
    if (XML_Parse(p.get(), xml.data() + pos, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      if (ctx.doctype) return "a document type declaration is not read";
      return std::string(XML_ErrorString(XML_GetErrorCode(p.get()))) + " at line " +
             std::to_string(XML_GetCurrentLineNumber(p.get()));
    }
    pos += n;
  } while (pos < xml.size());
  return std::nullopt;
}

const char* xml_attr(const char** attrs, std::string_view name) {
  for (const char** a = attrs; a != nullptr && a[0] != nullptr; a += 2)
    if (name == a[0]) return a[1];
  return nullptr;
}

}  // namespace veyra::importer
