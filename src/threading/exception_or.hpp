#pragma once
// A value of T or the exception that prevented it. Results of asynchronous
// work travel as ExceptionOr so that no exception crosses a thread or a
// promise boundary as a thrown object.
#include "utils/exception/qx_exception.hpp"

#include <cstdint>
#include <exception>
#include <sstream>
#include <type_traits>
#include <utility>
#include <variant>

namespace qorvex::utils::ts {

namespace detail {
struct Valueless {};
// The exception that captureCurrent stores when no exception is active.
std::exception_ptr noActiveException();
}  // namespace detail

template <typename T>
class ExceptionOr {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
  static constexpr std::uint8_t kValue = 0;
  static constexpr std::uint8_t kException = 1;
  static constexpr std::uint8_t kValueless = 255;

  // Void results start with their (empty) value; others start valueless.
  ExceptionOr() {
    if constexpr (std::is_void_v<T>) content_.template emplace<1>();
  }

  template <typename U = T, typename = std::enable_if_t<std::is_void_v<U>>>
  static ExceptionOr fromValue() {
    return ExceptionOr();
  }
  template <typename U, typename = std::enable_if_t<!std::is_void_v<T> && std::is_constructible_v<Value, U&&>>>
  static ExceptionOr fromValue(U&& value) {
    ExceptionOr result;
    result.content_.template emplace<1>(std::forward<U>(value));
    return result;
  }
  static ExceptionOr fromException(const std::exception_ptr& exception) {
    ExceptionOr result;
    result.content_.template emplace<2>(exception);
    return result;
  }
  // Made without a throw; the stored object is a plain QXException.
  static ExceptionOr fromQXException(QXException exception) {
    std::string message(exception.message());
    return fromException(std::make_exception_ptr(QXException(std::move(message), exception.code())));
  }
  // The exception being handled; outside a catch block a QXException saying so.
  static ExceptionOr captureCurrent() {
    std::exception_ptr current = std::current_exception();
    return fromException(current ? current : detail::noActiveException());
  }

  ExceptionOr clone() const { return *this; }

  std::uint8_t state() const noexcept {
    switch (content_.index()) {
      case 1: return kValue;
      case 2: return kException;
      default: return kValueless;
    }
  }
  bool hasValue() const noexcept { return content_.index() == 1; }
  bool hasException() const noexcept { return content_.index() == 2; }
  bool isValueless() const noexcept { return content_.index() == 0; }

  // The value; rethrows a held exception; std::bad_variant_access when valueless.
  decltype(auto) unwrap() & { return unwrapImpl(*this); }
  decltype(auto) unwrap() const& { return unwrapImpl(*this); }
  auto unwrap() && {
    if constexpr (std::is_void_v<T>) {
      unwrapImpl(*this);
    } else {
      return std::move(unwrapImpl(*this));
    }
  }

  // The held exception; std::bad_variant_access when none is held.
  const std::exception_ptr& exception() const { return std::get<2>(content_); }

private:
  template <typename Self>
  static decltype(auto) unwrapImpl(Self& self) {
    if (self.content_.index() == 2) std::rethrow_exception(std::get<2>(self.content_));
    if constexpr (std::is_void_v<T>) {
      (void)std::get<1>(self.content_);
    } else {
      return (std::get<1>(self.content_));
    }
  }

  // Index 0 valueless, 1 value, 2 exception.
  std::variant<detail::Valueless, Value, std::exception_ptr> content_;
};

// A failed ExceptionOr<U> holding the exception of a failed ExceptionOr<T>;
// std::bad_variant_access when the source holds no exception.
template <typename U, typename T>
ExceptionOr<U> convertFailedExceptionOr(const ExceptionOr<T>& failed) {
  return ExceptionOr<U>::fromException(failed.exception());
}

// Writes the stream's whole text as one record at debug severity.
void logStreamAtDebug(const std::ostringstream& stream);

}  // namespace qorvex::utils::ts
