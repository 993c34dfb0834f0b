#pragma once
// The backend's one error type and the result type every handler returns.
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace veyra {

// What failed. The kind travels to the interface beside the text (see kind_name), so a screen can
// tell a wrong passphrase from an unreadable vault from a server that is down without reading
// words. Several kinds share a text prefix: the texts stay as the interface has always seen them.
enum class ErrorKind {
  Io,               // "io: "      a file could not be read or written
  Vault,            // "vault: "   other vault refusals and unreadable stores
  WrongPassphrase,  // "vault: "
  VaultBusy,        // "vault: "   the vault is open in another process
  VaultMissing,     // "vault: "   vault.json is missing while sealed records exist
  Crypto,           // "crypto: "
  Import,           // "import: "
  Locked,           // the whole text is "locked"
  BadJson,          // "json: "  (named apart from the Json type)
  Args,             // no prefix: unknown command or bad arguments, refused before any handler
  Model,            // "echo: "    the model or the model proxy
  EchoServer,       // "echo: "
  CapsuleServer,    // "echo: "
  Internal,         // no prefix: a handler broke (an exception reached dispatch)
  Cancelled,        // no prefix: the caller stopped the request (a reading's "stop")
};

struct AppError {
  ErrorKind kind;
  std::string message;
  // What the user may want to see beside the text (a model's unreadable reply); travels apart.
  std::string details{};

  static AppError io(std::string m) { return {ErrorKind::Io, std::move(m)}; }
  static AppError vault(std::string m) { return {ErrorKind::Vault, std::move(m)}; }
  static AppError wrong_passphrase() { return {ErrorKind::WrongPassphrase, "wrong passphrase"}; }
  static AppError vault_busy(std::string m) { return {ErrorKind::VaultBusy, std::move(m)}; }
  static AppError vault_missing(std::string m) { return {ErrorKind::VaultMissing, std::move(m)}; }
  static AppError crypto(std::string m) { return {ErrorKind::Crypto, std::move(m)}; }
  static AppError import(std::string m) { return {ErrorKind::Import, std::move(m)}; }
  static AppError model(std::string m) { return {ErrorKind::Model, std::move(m)}; }
  static AppError echo_server(std::string m) { return {ErrorKind::EchoServer, std::move(m)}; }
  // The echo room's failures are the echo server's.
  static AppError echo(std::string m) { return echo_server(std::move(m)); }
  static AppError capsule_server(std::string m) { return {ErrorKind::CapsuleServer, std::move(m)}; }
  static AppError json(std::string m) { return {ErrorKind::BadJson, std::move(m)}; }
  static AppError locked() { return {ErrorKind::Locked, {}}; }
  // The whole text is the message: the dispatch layer's refusals name the command themselves.
  static AppError args(std::string text) { return {ErrorKind::Args, std::move(text)}; }
  static AppError internal(std::string text) { return {ErrorKind::Internal, std::move(text)}; }
  static AppError cancelled(std::string text) { return {ErrorKind::Cancelled, std::move(text)}; }
  // An Io error carrying the operating system's text for errno.
  static AppError from_errno(int err);

  // The single text the interface receives: the kind's prefix, then the message.
  std::string text() const;
  bool operator==(const AppError&) const = default;
};

std::string_view prefix_of(ErrorKind kind);
// The kind's name on the wire: "io", "wrong_passphrase", "capsule_server", ...
std::string_view kind_name(ErrorKind kind);

template <class E>
struct Unexpected {
  E error;
};
inline Unexpected<AppError> fail(AppError e) { return {std::move(e)}; }

// A value or an error. Small on purpose: std::expected is not in C++20.
template <class T, class E = AppError>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Unexpected<E> err) : v_(std::in_place_index<1>, std::move(err.error)) {}  // NOLINT
  // clang-format off
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
             !std::is_same_v<std::decay_t<U>, Unexpected<E>> && !std::is_same_v<std::decay_t<U>, T>)
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT
  // clang-format on

  bool has_value() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(Unexpected<E> err) : err_(std::move(err.error)), ok_(false) {}  // NOLINT
  bool has_value() const noexcept { return ok_; }
  explicit operator bool() const noexcept { return ok_; }
  void value() const {}
  const E& error() const& { return err_; }
  E&& error() && { return std::move(err_); }

 private:
  E err_{};
  bool ok_ = true;
};

// Propagate an error out of the current function: VEYRA_TRY(r) returns r's error.
#define VEYRA_TRY(expr)                                                       \
  do {                                                                        \
    auto&& veyra_try_r_ = (expr);                                             \
    if (!veyra_try_r_) return ::veyra::fail(std::move(veyra_try_r_).error()); \
  } while (0)

}  // namespace veyra
