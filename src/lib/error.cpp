/*
 * Maps each error kind to a text prefix, which several kinds share, and to a wire name, which is
 * distinct for each kind. AppError::text puts the prefix before the message, so messages are
 * stored without one.
 */
#include "lib/error.hpp"

#include <cstring>

namespace veyra {

std::string_view prefix_of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Io: return "io: ";
    case ErrorKind::Vault:
    case ErrorKind::WrongPassphrase:
    case ErrorKind::VaultBusy:
    case ErrorKind::VaultMissing: return "vault: ";
    case ErrorKind::Crypto: return "crypto: ";
    case ErrorKind::Import: return "import: ";
    case ErrorKind::Locked: return "locked";
    case ErrorKind::BadJson: return "json: ";
    case ErrorKind::Model:
    case ErrorKind::EchoServer:
    case ErrorKind::CapsuleServer: return "echo: ";
    case ErrorKind::Args:
    case ErrorKind::Internal:
    case ErrorKind::Cancelled: return "";
  }
  // Reached only by a value outside the enumerators; with no default case, a compiler can warn
  // when a new kind is not handled.
  return "";
}

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Io: return "io";
    case ErrorKind::Vault: return "vault";
    case ErrorKind::WrongPassphrase: return "wrong_passphrase";
    case ErrorKind::VaultBusy: return "vault_busy";
    case ErrorKind::VaultMissing: return "vault_missing";
    case ErrorKind::Crypto: return "crypto";
    case ErrorKind::Import: return "import";
    case ErrorKind::Locked: return "locked";
    case ErrorKind::BadJson: return "json";
    case ErrorKind::Args: return "args";
    case ErrorKind::Model: return "model";
    case ErrorKind::EchoServer: return "echo_server";
    case ErrorKind::CapsuleServer: return "capsule_server";
    case ErrorKind::Internal: return "internal";
    case ErrorKind::Cancelled: return "cancelled";
  }
  return "internal";
}

std::string AppError::text() const {
  // The prefix is already the whole text here, so a message on a Locked error is ignored.
  if (kind == ErrorKind::Locked) return "locked";
  std::string out(prefix_of(kind));
  out += message;
  return out;
}

// For example, 2 (ENOENT) gives "No such file or directory (os error 2)" in the C locale, and
// text() adds "io: ".
AppError AppError::from_errno(int err) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return io(std::string(msg) + " (os error " + std::to_string(err) + ")");
}

}  // namespace veyra
