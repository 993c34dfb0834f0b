#pragma once
// The backend's one error type and the result type every handler returns.
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace veyra {

enum class ErrorKind { Io, Vault, Crypto, Import, Echo, Locked, Json };

struct AppError {
  ErrorKind kind;
  std::string message;

  static AppError io(std::string m) { return {ErrorKind::Io, std::move(m)}; }
  static AppError vault(std::string m) { return {ErrorKind::Vault, std::move(m)}; }
  static AppError crypto(std::string m) { return {ErrorKind::Crypto, std::move(m)}; }
  static AppError import(std::string m) { return {ErrorKind::Import, std::move(m)}; }
  static AppError echo(std::string m) { return {ErrorKind::Echo, std::move(m)}; }
  static AppError json(std::string m) { return {ErrorKind::Json, std::move(m)}; }
  static AppError locked() { return {ErrorKind::Locked, {}}; }
  // An Io error carrying the operating system's text for errno.
  static AppError from_errno(int err);

  // The single text the interface receives: the kind's prefix, then the message.
  std::string text() const;
  bool operator==(const AppError&) const = default;
};

std::string_view prefix_of(ErrorKind kind);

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
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
             !std::is_same_v<std::decay_t<U>, Unexpected<E>> && !std::is_same_v<std::decay_t<U>, T>)
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT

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
#define VEYRA_TRY(expr)                                 \
  do {                                                  \
    auto&& veyra_try_r_ = (expr);                       \
    if (!veyra_try_r_) return ::veyra::fail(std::move(veyra_try_r_).error()); \
  } while (0)

}  // namespace veyra
