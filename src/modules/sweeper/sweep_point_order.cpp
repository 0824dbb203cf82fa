#include "modules/sweeper/sweep_point_order.hpp"

#include <numeric>

namespace qorvex {

std::vector<std::uint64_t> makePointOrder(std::uint64_t n, std::int64_t scan) {
  std::vector<std::uint64_t> order;
  order.reserve(n);
  if (scan != 1) {
    order.resize(n);
    std::iota(order.begin(), order.end(), 0);
    return order;
  }
  // Indices whose low bits are all set come first, the widest mask first.
  std::uint64_t mask = 1;
  while (mask <= n) mask = (mask << 1) | 1;
  std::vector<std::uint8_t> taken(n, 0);
  while (order.size() < n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!taken[i] && (i & mask) == mask) {
        taken[i] = 1;
        order.push_back(i);
      }
    }
    mask >>= 1;
  }
  return order;
}

}  // namespace qorvex
