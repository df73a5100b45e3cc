// Result<T>: a value or an error text. Expected failures travel as values; exceptions are kept for
// broken invariants and are stopped at every thread, task and callback boundary.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zoplin::util {

// The error side of a Result: a plain text meant for a log line, a page or an HTTP reply.
struct Err {
  std::string text;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(Err e) : v_(std::in_place_index<1>, std::move(e)) {}
  // NOLINTNEXTLINE(bugprone-forwarding-reference-overload): the constraint excludes Result itself,
  // so copies and moves still take the implicit constructors.
  template <class U = T>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Err> &&
           !std::is_same_v<std::remove_cvref_t<U>, Result>) Result(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    assert(has_value());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const {
    assert(!has_value());
    return std::get<1>(v_).text;
  }
  Err take_error() && { return std::get<1>(std::move(v_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, Err> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Err e) : err_(std::move(e.text)), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const std::string& error() const {
    assert(failed_);
    return err_;
  }
  Err take_error() && { return Err{std::move(err_)}; }

 private:
  std::string err_;
  bool failed_ = false;
};

inline Result<void> ok() { return {}; }

}  // namespace zoplin::util

// The vocabulary of every layer, so it is named without a qualifier.
namespace zoplin {
using util::Err;
using util::ok;
using util::Result;
}  // namespace zoplin

#define ZOPLIN_CONCAT_INNER(a, b) a##b
#define ZOPLIN_CONCAT(a, b) ZOPLIN_CONCAT_INNER(a, b)

// TRY(expr): returns the error of a failed Result from the enclosing function.
#define TRY(expr)                                                                                 \
  do {                                                                                            \
    if (auto&& zoplin_try_r = (expr); !zoplin_try_r) return std::move(zoplin_try_r).take_error(); \
  } while (0)

// TRY_ASSIGN(decl, expr): `decl = *expr` when expr holds a value, else returns its error. `decl` is
// a declaration (`Conn conn`), which parentheses would break, hence the lint exception.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TRY_ASSIGN(decl, expr) TRY_ASSIGN_IMPL(ZOPLIN_CONCAT(zoplin_try_, __LINE__), decl, expr)
#define TRY_ASSIGN_IMPL(tmp, decl, expr)        \
  auto tmp = (expr);                            \
  if (!tmp) return std::move(tmp).take_error(); \
  decl = std::move(tmp).value()
// NOLINTEND(bugprone-macro-parentheses)
