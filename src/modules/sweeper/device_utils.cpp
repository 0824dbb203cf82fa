#include "modules/sweeper/device_utils.hpp"

#include <algorithm>

#include <boost/algorithm/string/join.hpp>
#include <boost/regex.hpp>

#include "io/protocol/session/path_expression_list.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/device_info.hpp"
#include "qxInterface/qxCore/waves/path_signal_pair.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/path/wildcard_paths.hpp"
#include "utils/text/ascii_case.hpp"
#include "utils/text/quoted_input.hpp"

namespace qorvex {
namespace {

// Never destroyed: threads left running at exit may still read them.
const auto& kModuleName = *new std::string("sweep");

}  // namespace

std::vector<std::string> splitDevices(const std::string& text) {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& serial = *new boost::regex("dev[0-9]+");
  std::vector<std::string> entries;
  if (!text.empty()) {
    std::string::size_type from = 0;
    for (;;) {
      const auto comma = text.find(',', from);
      entries.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  const bool wellFormed = !entries.empty() && std::all_of(entries.begin(), entries.end(), [](const std::string& e) {
    return boost::regex_search(asciiLowerCopy(e), serial);
  });
  if (!wellFormed) QX_THROW(QXAPIException("One or more device serials in device list " + quotedInput(text) + " is ill-formed"));
  return entries;
}

std::vector<std::string> devicesFromPath(const std::string& path, ClientSession& session) {
  if (isWildcardPathExpression(path)) {
    PathExpressionList paths(std::vector<std::string>{path});
    std::set<std::string> ids;
    for (const std::string& node : session.listNodes(paths, 2)) {
      std::string id = deviceIdFromPath(node);
      if (!id.empty()) ids.insert(std::move(id));
    }
    if (ids.empty()) throwIllFormedPath(path);
    return {ids.begin(), ids.end()};
  }
  std::string id = deviceIdFromPath(path);
  if (id.empty()) throwIllFormedPath(path);
  return {std::move(id)};
}

std::vector<DeviceType> queryDeviceTypes(const std::vector<std::string>& ids, ClientSession& session) {
  std::vector<DeviceType> types;
  types.reserve(ids.size());
  for (const std::string& id : ids) types.push_back(queryDeviceTypeAndOptions(session, id));
  return types;
}

DeviceFamilySet deviceFamilies(const std::vector<DeviceType>& types) {
  DeviceFamilySet families;
  for (const DeviceType& t : types) families.insert(t.family());
  return families;
}

std::string familySetText(const DeviceFamilySet& families) {
  std::vector<std::string> names;
  for (DeviceFamily f : families) names.push_back(deviceFamilyName(f));
  return "{" + boost::algorithm::join(names, ",") + "}";
}

bool isGeneralSweeperFamily(DeviceFamily family) noexcept {
  switch (family) {
    case DeviceFamily::Tolm:
    case DeviceFamily::Varn:
    case DeviceFamily::Pell:
    case DeviceFamily::Corvan:
    case DeviceFamily::DUZEDO: return true;
    default: return false;
  }
}

bool isBriskSweeperFamily(DeviceFamily family) noexcept {
  return family == DeviceFamily::Brisk || family == DeviceFamily::Dunel;
}

std::string unsupportedFamiliesText(const DeviceFamilySet& families) {
  if (families.size() == 1) {
    return "The " + kModuleName + " cannot sweep " + deviceFamilyName(*families.begin()) + " devices.";
  }
  return "The " + kModuleName + " cannot sweep simultaneously a set of " + familySetText(families) + " devices.";
}

void throwIllFormedPath(const std::string& path) { QX_THROW(QXAPIException("Ill-formed path: " + inputForMessage(path) + ".")); }

void throwUnsupportedFamiliesChange(const DeviceFamilySet& from, const DeviceFamilySet& to) {
  const std::string reason =
      from.empty() ? unsupportedFamiliesText(to)
                   : "The " + kModuleName + " does not support changing the set of device families from " +
                         familySetText(from) + " to " + familySetText(to) + ".";
  QX_THROW(QXAPIException(reason + " A new " + kModuleName + " must be instantiated."));
}

void throwEmptySweeper() {
  QX_THROW(QXAPIException("Device has not been set. The parameter 'device' must be set to a device ID in order for "
                          "the sweeper module to work."));
}

}  // namespace qorvex
