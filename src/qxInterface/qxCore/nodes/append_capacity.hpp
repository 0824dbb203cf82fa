#pragma once
// Room for appending to a chunk's sample vector. Reserving exactly the new
// size on every append would copy the whole chunk each time a small event
// arrives; growing geometrically keeps appends amortised O(1).
#include <algorithm>
#include <cstddef>
#include <vector>

namespace qorvex::detail {

template <typename T>
void reserveForAppend(std::vector<T>& data, std::size_t extra) {
  const std::size_t needed = data.size() + extra;
  if (needed <= data.capacity()) return;
  data.reserve(std::max(needed, 2 * data.capacity()));
}

}  // namespace qorvex::detail
