#pragma once
// Mail: one RFC 5322 message (.eml) or an mbox of them, each message one entry.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "importer/readers.hpp"

namespace veyra::importer {

struct MailMessage {
  std::string date;     // the sender's own calendar day, "%Y-%m-%d"; empty when unknown
  std::string subject;  // encoded words decoded
  std::string body;     // the readable text: text/plain preferred, else text/html reduced
};

MailMessage parse_message(std::string_view raw);

// The messages of an mbox, each without its "From " separator line and with mboxrd's ">From "
// quoting undone. A text that does not begin with a separator is one message.
std::vector<std::string> split_mbox(std::string_view mbox);
// The same, handed one at a time to `take` (which may take the text away) with the message's
// separator line (empty for a lone message), so that only one message's copy is held at once.
void each_mbox_message(std::string_view mbox,
                       const std::function<void(std::string&, std::string_view)>& take);

// Decoders of RFC 2045 and RFC 2047, lenient as mail in the wild needs.
std::string decode_quoted_printable(std::string_view s);
std::string decode_base64_lenient(std::string_view s);
std::string decode_header_words(std::string_view value);
// HTML reduced to its text: blocks on their own lines, entities decoded, scripts and styles out.
std::string html_to_text(std::string_view html);

// Every message with a body becomes an entry: its subject (reply prefixes stripped), a blank
// line, and its body without quoted reply chains.
Reading read_mail(std::string_view bytes);

}  // namespace veyra::importer
