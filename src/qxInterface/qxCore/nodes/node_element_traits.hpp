#pragma once
// What the node containers need to know of an element type: its ordering
// timestamp, how to stamp it and its default value. Every record carries a
// public `timestamp`; types that differ specialise the traits before their
// container is instantiated.
#include <algorithm>
#include <cstdint>
#include <string>

namespace qorvex {

template <typename T>
struct NodeElementTraits {
  static std::uint64_t timestamp(const T& e) noexcept { return e.timestamp; }
  static void setTimestamp(T& e, std::uint64_t t) noexcept { e.timestamp = t; }
  static T makeDefault() {
    if constexpr (requires { T::makeDefault(); }) {
      return T::makeDefault();
    } else {
      return T{};
    }
  }
};

// Byte arrays carry no timestamp.
template <>
struct NodeElementTraits<std::string> {
  static std::uint64_t timestamp(const std::string&) noexcept { return 0; }
  static void setTimestamp(std::string&, std::uint64_t) noexcept {}
  static std::string makeDefault() { return {}; }
};

namespace detail {
// b - a as a signed difference: ordering that survives a counter wrap.
inline constexpr std::int64_t signedTicks(std::uint64_t a, std::uint64_t b) noexcept {
  return static_cast<std::int64_t>(b - a);
}

// First element at or after `bound` (by signed tick difference) in [first, last).
template <typename T, typename It>
It lowerBoundByTime(It first, It last, std::uint64_t bound) {
  return std::partition_point(first, last, [bound](const T& e) {
    return signedTicks(NodeElementTraits<T>::timestamp(e), bound) > 0;
  });
}
}  // namespace detail

}  // namespace qorvex
