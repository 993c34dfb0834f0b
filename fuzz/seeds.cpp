// fuzz_seeds TARGET DIR: writes a small seed corpus for one fuzz target into DIR.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "importer_fixtures.hpp"

namespace fx = veyra::importer::fixtures;

namespace {

// Each pair is a seed's name and its raw bytes; the name becomes part of a file name, so it must
// be unique within a target. An empty result means that the target is unknown, so every known one
// has to return at least one seed.
std::vector<std::pair<std::string, std::string>> seeds_for(const std::string& target) {
  // Shared by the segment and mail targets. The second message has headers but no mbox "From "
  // line before it, so the text offers both kinds of message boundary, along with quoted lines and
  // a reply attribution.
  const std::string mail =
      "From a@b Mon Jan  1 10:00:00 2024\nFrom: a@b\nTo: me\nSubject: Re: One\n"
      "Date: Mon, 1 Jan 2024 23:30:00 -0800\n\nFirst\n> quoted\n\n\n\nmore\n"
      "On Mon, Jan 1, 2024 at 9:00 AM, somebody wrote:\n> old\n"
      "From: c@d\nTo: me\nSubject: Two\nSent: Monday, January 5th, 2024 10:15 AM\n\nSecond\n";
  // The headings mix date forms. 12/25/2024 can only be month first and 25/12/2024 only day first,
  // while 1/5/69 fits both orders and has a two-digit year. One line ends in CRLF.
  const std::string diary =
      "preface\n2024-01-05 Sea\nbody one\n\nJanuary 6th, 2024\nbody two\n7 Jan 24\n"
      "body three\r\n12/25/2024\nx\n25/12/2024\n1/5/69\ny\n";
  // The cmd values must match the commands that the request target registers, or the seeds would
  // stop at the lookup. The deep one opens 600 brackets and closes none, so the parser meets the
  // nesting before the end of the input.
  if (target == "request")
    return {{"record", R"({"id":1,"cmd":"record","args":{"entry":{"a":[1,{"b":null}],"t":"x"}}})"},
            {"secret", R"({"kind":"invoke","cmd":"secret","args":{"passphrase":"p\u00e9"}})"},
            {"list", R"({"id":"x","cmd":"list","args":{"ids":["a","b"],"extra":[[[]]]}})"},
            {"text", R"({"cmd":"text","args":{"a":"[[[[","b":null}})"},
            {"deep", R"({"cmd":"record","args":{"entry":{"e":)" + std::string(600, '[')},
            {"locked", R"({"cmd":"locked"})"}};
  if (target == "segment") return {{"mail", mail}, {"diary", diary}, {"empty", ""}};
  // The mime seed puts two encodings in one subject and gives the plain part soft line breaks and
  // flowed text. The HTML part is base64, and a second message holds an escaped ">>From" line.
  if (target == "mail")
    return {{"mbox", mail},
            {"mime",
             "From a x\nSubject: =?utf-8?q?caf=C3=A9?= =?iso-8859-1?b?6Q==?=\n"
             "Content-Type: multipart/alternative; boundary=\"b\"\n\n--b\n"
             "Content-Type: text/plain; charset=utf-8; format=flowed\n"
             "Content-Transfer-Encoding: quoted-printable\n\nsoft=\nbreak =E2=80=99 \nnext\n--b\n"
             "Content-Type: text/html\nContent-Transfer-Encoding: base64\n\nPHA+SGk8L3A+\n--b--\n"
             "\nFrom b y\nSubject: two\n\n>>From quoted\n"}};
  if (target == "rtf")
    return {{"doc",
             R"({\rtf1\ansi\ansicpg1251{\fonttbl{\f0 Arial;}}{\*\gen x}\uc1 caf\u233?\'cf\par)"
             R"({\header h}{\super\chftn}{\*\footnote\chftn n}\line\tab{\v hid}\bin2 ab\~\_\-})"}};
  // Besides the well-formed exports, some seeds bend the shape: a null date, a number and a string
  // among the entries, an "entries" that is a string, and a document that is just a number.
  if (target == "json")
    return {
        {"jrnl", R"({"tags":{"@a":1},"entries":[{"title":"T","body":"B","date":"2022-01-04",)"
                 R"("time":"10:30","tags":["@a"],"starred":true}]})"},
        {"dayone", R"({"metadata":{},"entries":[{"uuid":"u","creationDate":"2021-03-06T03:30:00Z",)"
                   R"("timeZone":"America/Los_Angeles","text":"a ![](dayone-moment://X) b"}]})"},
        {"array",
         R"([{"creationDate":"2024-01-01T08:00:00Z","text":"A"},{"date":null,"createdAt":"2024-01-02","body":"B"}])"},
        {"wrapper", R"({"entries":[{"created":"2024-02-02","content":"C"},3,"s"]})"},
        {"single", R"({"date":"2024-03-03","text":"D","entries":"no"})"},
        {"scalar", "42"}};
  // The deep seed here closes its 600 brackets, so unlike the request one it is well-formed JSON
  // and tests depth alone.
  if (target == "record")
    return {
        {"entry",
         R"({"id":"e-1","date":"2026-01-01","text":"Sea.","mood":3,"tags":["a"],"metrics":)"
         R"({"wordCount":1,"valence":0,"selfFocus":0,"intensity":0,"futureRatio":0.5,"richness":1,"extra":{"x":[1,2]}}})"},
        {"entry-no-metrics", R"({"id":"e","date":"d","text":"","mood":0,"tags":[],"other":1})"},
        {"reflection",
         R"({"id":"r-1","date":"2026-01-01","entryText":"t","reflection":{"symbols":["sea"]}})"},
        {"deep", std::string(600, '[') + std::string(600, ']')}};
  if (target == "docx") {
    // The last paragraph is escaped twice. Unescaping once gives &lt;x&gt;, and a reader that did
    // it again would turn that into a tag.
    std::string xml = fx::document_xml({"2024-01-05", "Fish &amp; chips", "&amp;lt;x&amp;gt;"});
    fx::Member unsized{"word/document.xml", xml, fx::Method::Zstd};
    // The zip64 seed's zstd member keeps the default for this flag, so the two seeds cover both
    // settings.
    unsized.zstd_frame_size = false;
    // The same XML is packed by each method. The zip64 archive puts another member first, so the
    // main part must be found by name, and the last archive has no main part at all.
    return {{"deflate", fx::make_zip({{"word/document.xml", xml, fx::Method::Deflate}})},
            {"stored", fx::make_zip({{"word/document.xml", xml, fx::Method::Stored}})},
            {"zstd", fx::make_zip({unsized})},
            {"zip64", fx::make_zip({{"a", "b", fx::Method::Stored},
                                    {"word/document.xml", xml, fx::Method::Zstd}},
                                   true)},
            {"no-main-part", fx::make_zip({{"word/styles.xml", "<x/>"}})}};
  }
  return {};
}

}  // namespace

// Exits with 2 for a wrong call or unknown target and with 1 when a seed cannot be written.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds request|segment|docx|json|mail|rtf|record DIR\n");
    return 2;
  }
  auto seeds = seeds_for(argv[1]);
  if (seeds.empty()) {
    std::fprintf(stderr, "unknown target %s\n", argv[1]);
    return 2;
  }
  for (const auto& [name, bytes] : seeds) {
    // The directory must already exist, since opening a file does not create it. Binary mode keeps
    // the archive bytes and the line endings as they are.
    std::ofstream out(std::string(argv[2]) + "/seed-" + name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
