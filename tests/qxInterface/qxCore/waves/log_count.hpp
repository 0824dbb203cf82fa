#pragma once
// Counts the warning and error records written while a test runs.
#include <cstdint>

#include "logging/logger.hpp"

namespace qorvex::testing {

class LogCount {
public:
  LogCount() {
    static const bool started = logging::init("qorvex_waves_test", "", false);
    (void)started;
    warnings0_ = logging::detail::statisticsCount(4);
    errors0_ = logging::detail::statisticsCount(5);
  }
  std::uint64_t warnings() const { return logging::detail::statisticsCount(4) - warnings0_; }
  std::uint64_t errors() const { return logging::detail::statisticsCount(5) - errors0_; }

private:
  std::uint64_t warnings0_;
  std::uint64_t errors0_;
};

}  // namespace qorvex::testing
