#include "importer/regex.hpp"

#include <stdexcept>
#include <string>

namespace veyra::importer {

Regex::Regex(std::string_view pattern, std::uint32_t extra_options) {
  pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
  if (ctx == nullptr) throw std::bad_alloc();
  // '.' and '$' must not depend on how the library was built.
  pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);
  int err = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                        PCRE2_UTF | PCRE2_UCP | extra_options, &err, &offset, ctx);
  pcre2_compile_context_free(ctx);
  if (code_ == nullptr) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    throw std::logic_error("regex does not compile: " + std::string(reinterpret_cast<char*>(buf)));
  }
  // JIT is only a speed-up; the interpreter gives the same answers when it is unavailable.
  (void)pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() { pcre2_code_free(code_); }

int Regex::group_number(const char* name) const {
  int n = pcre2_substring_number_from_name(code_, reinterpret_cast<PCRE2_SPTR>(name));
  if (n < 0) throw std::logic_error(std::string("no such group: ") + name);
  return n;
}

Regex::Match::Match(const Regex& re)
    : re_(re), data_(pcre2_match_data_create_from_pattern(re.code_, nullptr)) {
  if (data_ == nullptr) throw std::bad_alloc();
}

Regex::Match::~Match() { pcre2_match_data_free(data_); }

bool Regex::Match::run(std::string_view subject) {
  subject_ = subject;
  int rc = pcre2_match(re_.code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                       PCRE2_NO_UTF_CHECK, data_, nullptr);
  // Errors (such as a hit resource limit) count as no match: a line is then simply not special.
  return rc > 0;
}

bool Regex::Match::group(int n, std::string_view& out) const {
  if (n < 0 || static_cast<std::uint32_t>(n) >= pcre2_get_ovector_count(data_)) return false;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
  PCRE2_SIZE b = ov[2 * n], e = ov[2 * n + 1];
  if (b == PCRE2_UNSET || e == PCRE2_UNSET || e < b) return false;
  out = subject_.substr(b, e - b);
  return true;
}

}  // namespace veyra::importer
