#pragma once
// Hashing for maps keyed by std::string that are searched with a
// std::string_view (or a character buffer) as it stands, without making a
// string of it first: use with std::equal_to<>.
#include <cstddef>
#include <functional>
#include <string_view>

namespace qorvex {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
};

}  // namespace qorvex
