#pragma once
// A value wrapped in a distinct type per tag, so that arguments of the same
// underlying type (flags, names) cannot be swapped by accident.
#include <compare>
#include <utility>

namespace qorvex::utils {

template <typename T, typename Tag>
class TypedValue {
public:
  using value_type = T;

  constexpr TypedValue() = default;
  constexpr explicit TypedValue(T value) : value_(std::move(value)) {}

  constexpr const T& get() const noexcept { return value_; }
  constexpr T& get() noexcept { return value_; }
  constexpr const T& operator*() const noexcept { return value_; }
  constexpr const T* operator->() const noexcept { return &value_; }

  friend constexpr bool operator==(const TypedValue&, const TypedValue&) = default;
  friend constexpr auto operator<=>(const TypedValue&, const TypedValue&) = default;

private:
  T value_{};
};

}  // namespace qorvex::utils
