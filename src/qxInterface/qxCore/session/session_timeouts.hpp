#pragma once
// The waits of a client session. Tests shorten them; the defaults are the
// product's.
#include <cstdint>

namespace qorvex {

struct SessionTimeouts {
  // Emulated sub-tree read: overall and without any data.
  std::uint64_t getOverallMs = 60000;
  std::uint64_t getIdleMs = 10000;
  // How long an asynchronous request waits for its reply.
  std::int64_t requestTrackingNs = 60'000'000'000;
};

}  // namespace qorvex
