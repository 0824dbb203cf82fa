#include "modules/common/subscription_entry.hpp"

#include "utils/text/ascii_case.hpp"

namespace qorvex {

void SubscriptionEntry::refresh() {
  signalIds.clear();
  internal = false;
  user = false;
  for (auto& [name, record] : signals) {
    if (record.mode == subscription_mode::none) continue;
    if (record.handler) record.handler->apply(*this);
    if ((record.mode & subscription_mode::internal) != 0) internal = true;
    if ((record.mode & subscription_mode::user) != 0) user = true;
  }
}

std::string subscriptionDeviceOf(const std::string& path) {
  std::size_t start = path.empty() || path.front() != '/' ? 0 : 1;
  const auto end = path.find('/', start);
  const auto level = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return asciiStartsWithIgnoringCase(level, "dev") ? level : std::string();
}

}  // namespace qorvex
