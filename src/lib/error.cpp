#include "lib/error.hpp"

#include <cstring>

namespace veyra {

std::string_view prefix_of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Io: return "io: ";
    case ErrorKind::Vault: return "vault: ";
    case ErrorKind::Crypto: return "crypto: ";
    case ErrorKind::Import: return "import: ";
    case ErrorKind::Echo: return "echo: ";
    case ErrorKind::Locked: return "locked";
    case ErrorKind::Json: return "json: ";
  }
  return "";
}

std::string AppError::text() const {
  if (kind == ErrorKind::Locked) return "locked";
  std::string out(prefix_of(kind));
  out += message;
  return out;
}

AppError AppError::from_errno(int err) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return io(std::string(msg) + " (os error " + std::to_string(err) + ")");
}

}  // namespace veyra
