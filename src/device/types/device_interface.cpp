#include "device/types/device_interface.hpp"

#include "utils/text/ascii_case.hpp"

#include <boost/algorithm/string/trim.hpp>

#include <map>

namespace qorvex {
namespace {

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return asciiLessIgnoringCase(a, b);
  }
};

}  // namespace

std::string deviceInterfaceName(DeviceInterfaceSet value) {
  switch (value) {
    case device_interface::none: return "none";
    case device_interface::usb: return "USB";
    case device_interface::gbe1: return "1GbE";
    case device_interface::pcie: return "PCIe";
    default: return "unknown";
  }
}

DeviceInterfaceSet parseDeviceInterfaces(const std::string& text) {
  if (text.empty()) return device_interface::none;
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& byName = *new std::map<std::string, DeviceInterfaceSet, CaseInsensitiveLess>{
      {"none", device_interface::none},
      {"USB", device_interface::usb},
      {"1GbE", device_interface::gbe1},
      {"PCIe", device_interface::pcie},
  };
  auto it = byName.find(boost::algorithm::trim_copy(text));
  return it == byName.end() ? device_interface::unparsable : it->second;
}

std::string deviceInterfacesToString(DeviceInterfaceSet set) {
  if (set == device_interface::none) return "none";
  std::string out;
  auto append = [&out](const std::string& name) {
    if (!out.empty()) out += ',';
    out += name;
  };
  for (DeviceInterfaceSet bit : {device_interface::usb, device_interface::gbe1, device_interface::pcie})
    if (set & bit) append(deviceInterfaceName(bit));
  if (set > 11) append(deviceInterfaceName(set));
  return out;
}

}  // namespace qorvex
