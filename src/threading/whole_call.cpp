#include "threading/whole_call.hpp"

#include <algorithm>
#include <optional>

namespace qorvex::threading {

namespace {

struct CallOfThisThread {
  int depth = 0;
  std::optional<std::chrono::steady_clock::time_point> end;
};

thread_local CallOfThisThread call;

}  // namespace

WholeCall::WholeCall() noexcept { ++call.depth; }

WholeCall::~WholeCall() {
  if (--call.depth == 0) call.end.reset();
}

std::chrono::steady_clock::time_point waitEnd(std::chrono::steady_clock::duration bound) noexcept {
  const auto own = std::chrono::steady_clock::now() + bound;
  if (call.depth == 0) return own;
  if (!call.end) call.end = own;
  return std::min(*call.end, own);
}

}  // namespace qorvex::threading
