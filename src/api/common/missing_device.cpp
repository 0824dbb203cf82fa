#include "api/common/missing_device.hpp"

#include <algorithm>

#include <boost/algorithm/string/join.hpp>

#include "utils/path/path_utils.hpp"
#include "utils/text/ascii_case.hpp"

namespace qorvex {

std::string missingDeviceCause(const std::string& path, const std::vector<std::string>& topLevel) {
  const std::string device = asciiLowerCopy(firstPathLevel(path));
  if (!isDeviceId(device)) return {};
  std::vector<std::string> connected;
  for (const auto& entry : topLevel) {
    std::string name = asciiLowerCopy(entry.empty() || entry.front() != '/' ? entry : firstPathLevel(entry));
    if (name == device) return {};
    if (isDeviceId(name)) connected.push_back(std::move(name));
  }
  std::sort(connected.begin(), connected.end());
  connected.erase(std::unique(connected.begin(), connected.end()), connected.end());
  std::string text = "No device " + device + " is connected to the server; ";
  if (connected.empty()) return text + "none is.";
  return text + "connected: " + boost::algorithm::join(connected, ", ") + ".";
}

}  // namespace qorvex
