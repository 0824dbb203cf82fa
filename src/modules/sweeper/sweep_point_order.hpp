#pragma once
// Order in which the general sweeper measures its grid points.
#include <cstdint>
#include <vector>

namespace qorvex {

// Indices 0..n-1: ascending for every scan but binary (1), whose order
// samples the grid coarsely first: for 8 points 7, 3, 1, 5, 0, 2, 4, 6.
std::vector<std::uint64_t> makePointOrder(std::uint64_t pointCount, std::int64_t scan);

}  // namespace qorvex
