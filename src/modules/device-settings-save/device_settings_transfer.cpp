#include "modules/device-settings-save/device_settings_transfer.hpp"

#include "logging/logger.hpp"
#include "io/protocol/session/path_expression_list.hpp"
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/device_info.hpp"
#include "qxInterface/qxCore/waves/core_vector_data.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/ascii_case.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace qorvex {

namespace {

// Never destroyed: threads left running at exit may still read them.
const auto& kAttributes = *new std::string("<xmlattr>");

template <class T>
const T& newestValue(const qxData<T>& data) {
  if (!data.chunks.empty() && !data.chunks.back()->data.empty()) return data.chunks.back()->data.back();
  return data.lastSample;
}

[[noreturn]] void throwBadSetting(const std::string& path, const std::string& reason) {
  QX_THROW(QXException("Invalid setting for " + path + " in the settings file: " + reason));
}

void checkEntryAgainstDevice(const SettingsTree& entry, const DeviceType& current, const std::string& device) {
  const std::string savedType = entry.get<std::string>(kAttributes + ".deviceType", "<unknown>");
  DeviceType saved(makeGenericDeviceType(savedType, std::string()));
  if (!(saved == current)) {
    std::ostringstream a, b;
    printDeviceType(a, current);
    printDeviceType(b, saved);
    QX_LOG(warning) << "Current device type '" << a.str() << "' does not match the one saved in the settings file: '"
                    << b.str() << "'";
  }
  const std::string savedSerial = entry.get<std::string>(kAttributes + ".deviceSerial", "<unknown>");
  if (savedSerial != device) {
    QX_LOG(warning) << "Current device serial '" << device << "' differs from the one saved in the settings file: '"
                    << savedSerial << "'";
  }
  auto options = entry.get_child_optional("options");
  if (!options) QX_THROW(QXException("The device entry of the settings file has no 'options' element."));
  for (const auto& child : *options) {
    if (child.first == kAttributes) continue;
    const std::string& text = child.second.data();
    try {
      if (!current.hasOption(toDeviceOption(text))) {
        QX_LOG(warning) << "Current device does not have the option '" << text
                        << "' which is present in the settings file";
      }
    } catch (const QXException&) {
      if (text.find("DEMOD") != std::string::npos || text.find("PLL") != std::string::npos || text == "TolmTA" ||
          text == "TolmCA")
        continue;
      QX_LOG(warning) << "Unknown option ('" << text
                      << "') found in the settings file. Consider upgrading to a newer Tessra version.";
    }
  }
}

void disableAutomaticFunctions(const std::vector<std::string>& listed, ClientSession& session,
                               const DeviceType& type) {
  const boost::regex expression(automaticFunctionExpression(type), boost::regex::perl | boost::regex::icase);
  for (const auto& path : listed) {
    if (boost::regex_match(path, expression)) session.asyncSetInt(NodePath(path), 0);
  }
  session.sync();
}

}  // namespace

void getDeviceSettings(ClientSession& session, CoreNodeTree& tree, const std::string& device) {
  session.sync();
  PathExpressionList paths(NodePath("/" + device));
  for (auto& node : session.get(paths, 8)) {
    if (!node) continue;
    const std::string path = node->path();
    tree.insert_or_assign(path, std::move(node));
  }
}

void writeDeviceAttributes(SettingsTree& entry, const DeviceType& type, const std::string& device) {
  std::ostringstream name;
  printDeviceType(name, type);
  entry.put(kAttributes + ".deviceType", name.str());
  entry.put(kAttributes + ".deviceSerial", device);
  SettingsTree& options = entry.put("options", "");
  options.clear();
  for (const auto& [text, option] : type.options().names)
    options.add("option", deviceOptionName(option, type.family()));
}

std::vector<std::string> writeDeviceNodes(SettingsTree& entry, const CoreNodeTree& tree, const std::string& device) {
  std::vector<std::string> leftOut;
  for (const auto& [path, node] : tree) {
    if (!node) continue;
    const auto below = settingsElementPath(path, device);
    if (!below || below->empty()) continue;
    const std::string elementPath = "nodes." + *below;
    if (const auto* vector = dynamic_cast<const qxData<CoreVectorData>*>(node.get())) {
      const CoreVectorData& value = newestValue(*vector);
      if (value.flags & CoreVectorData::kFlagTransferFailed) {
        QX_LOG(error) << "Vector transfer error while saving settings. Path: " << elementPath;
        leftOut.push_back(path);
        continue;
      }
      if (!putVectorSetting(entry, elementPath, value)) {
        QX_LOG(error) << "Unsupported CoreVectorData type " << value.elementType << " found while saving settings "
                      << elementPath;
      }
    } else if (const auto* complex = dynamic_cast<const qxData<CoreComplex>*>(node.get())) {
      const CoreComplex& value = newestValue(*complex);
      putComplexSetting(entry.put_child(elementPath, SettingsTree()), {value.real, value.imag});
    } else {
      entry.put(elementPath, formatSettingScalar(node->lastValue()));
    }
  }
  return leftOut;
}

std::vector<SettingsApplyStep> planDeviceSettings(const SettingsTree& entry, const std::vector<std::string>& listed,
                                                  const std::string& device, std::vector<std::string>* notNumbers) {
  auto nodes = entry.get_child_optional("nodes");
  if (!nodes) QX_THROW(QXException("The device entry of the settings file has no 'nodes' element."));
  std::vector<SettingsApplyStep> steps;
  for (const auto& path : listed) {
    const auto below = listedPathToElementPath(path, device);
    const auto element = below && !below->empty()
                             ? nodes->get_child_optional(boost::property_tree::path(*below, '.'))
                             : boost::none;
    if (!element) {
      QX_LOG(warning) << "Path '" << (below ? *below : path) << "' not found in settings file.";
      continue;
    }
    SettingsApplyStep step;
    step.path = path;
    if (element->get_child_optional(kAttributes + ".complextype")) {
      step.kind = SettingsApplyStep::Kind::complex;
      try {
        step.complex = readComplexSetting(*element);
      } catch (const QXException& e) {
        throwBadSetting(path, e.what());
      }
    } else if (auto type = element->get_child_optional(kAttributes + ".vectortype")) {
      step.kind = SettingsApplyStep::Kind::vector;
      std::uint32_t code = 0;
      try {
        code = parseVectorType(type->data());
      } catch (const QXException& e) {
        throwBadSetting(path, e.what());
      }
      if (code > 8) {
        QX_LOG(error) << "Unsupported CoreVectorData type " << code << " found while loading settings " << path;
        continue;
      }
      try {
        step.vector = parseVectorText(code, element->data());
      } catch (const std::exception& e) {
        throwBadSetting(path, e.what());
      }
    } else {
      step.scalar = parseSettingScalar(element->data());
      if (std::isnan(step.scalar)) {
        if (notNumbers != nullptr) notNumbers->push_back(path);
        continue;
      }
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

std::vector<std::string> numericNodes(const std::string& listingJson, const std::vector<std::string>& paths) {
  std::map<std::string, std::string> types;  // lower-case path -> "Type"
  if (!listingJson.empty()) {
    boost::property_tree::ptree listing;
    std::istringstream in(listingJson);
    try {
      boost::property_tree::read_json(in, listing);
    } catch (const boost::property_tree::json_parser_error& e) {
      QX_LOG(warning) << "Unreadable node listing: " << e.what();
    }
    for (const auto& [key, node] : listing) types[asciiLowerCopy(key)] = node.get("Type", "");
  }
  std::vector<std::string> numeric;
  for (const auto& path : paths) {
    const auto found = types.find(asciiLowerCopy(path));
    if (found != types.end() && !found->second.empty() && found->second != "String") numeric.push_back(path);
  }
  return numeric;
}

void orderExtRefSettings(std::vector<std::string>& listed) {
  auto scan = listed.begin();
  for (int i = 0;; ++i) {
    const std::string enable = "/EXTREFS/" + std::to_string(i) + "/ENABLE";
    const std::string select = "/EXTREFS/" + std::to_string(i) + "/DEMODSELECT";
    scan = std::find_if(scan, listed.end(), [&](const std::string& p) { return asciiEndsWithIgnoringCase(p, enable); });
    if (scan == listed.end()) break;
    auto other =
        std::find_if(scan, listed.end(), [&](const std::string& p) { return asciiEndsWithIgnoringCase(p, select); });
    if (other != listed.end() && other != scan) std::iter_swap(scan, other);
  }
}

std::string automaticFunctionExpression(const DeviceType& type) {
  std::string expression = ".*/SIGOUTS/.*/AUTORANGE|.*/EXTREFS/.*/ENABLE";
  const std::string pll = "|.*/PLLS/.*/ENABLE|.*/PLLS/.*/AUTOCOEFF|.*/PLLS/.*/AUTOBW";
  const bool tolm = type.family() == DeviceFamily::Tolm;
  if (tolm && type.hasOption(DeviceOption::PLL)) expression += pll;
  if (type.hasOption(DeviceOption::PID)) expression += tolm ? "|.*/PIDS/.*/ENABLE" : "|.*/PIDS/.*/ENABLE" + pll;
  if (type.hasOption(DeviceOption::IA)) expression += "|.*/IMPS/.*/ENABLE";
  if (type.hasOption(DeviceOption::BOX)) expression += "|.*/INPUTPWAS/.*/INPUTINTERLOCK";
  return expression;
}

std::vector<std::string> applyDeviceSettings(ClientSession& session, const SettingsTree& entry, const std::string& device) {
  const DeviceType current = queryDeviceTypeAndOptions(session, device);
  checkEntryAgainstDevice(entry, current, device);
  PathExpressionList paths(NodePath("/" + device));
  std::vector<std::string> listed = session.listNodes(paths, 15);
  orderExtRefSettings(listed);
  // Everything is parsed before the first write: a bad file changes nothing.
  std::vector<std::string> notNumbers;
  const std::vector<SettingsApplyStep> steps = planDeviceSettings(entry, listed, device, &notNumbers);
  // Only a load with text in place of a number asks for the node types.
  std::vector<std::string> numericNotNumbers;
  if (!notNumbers.empty()) {
    PathExpressionList typed(NodePath("/" + device));
    numericNotNumbers = numericNodes(session.listNodesJSON(typed, 15), notNumbers);
    for (const auto& path : numericNotNumbers) {
      QX_LOG(warning) << "The value of '" << path << "' in the settings file is no number - ignored.";
    }
  }
  disableAutomaticFunctions(listed, session, current);
  std::vector<std::string> refused;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const SettingsApplyStep& step = steps[i];
    const NodePath path(step.path);
    try {
      switch (step.kind) {
        case SettingsApplyStep::Kind::complex: session.setComplex(path, step.complex); break;
        case SettingsApplyStep::Kind::vector:
          session.setVector(path, step.vector.bytes.data(), step.vector.elementType, step.vector.count);
          break;
        case SettingsApplyStep::Kind::scalar:
          if (i + 1 == steps.size()) {
            session.syncSetDouble(path, step.scalar);
          } else {
            session.asyncSetDouble(path, step.scalar);
          }
          break;
      }
    } catch (const QXAPIException& e) {
      refused.push_back(step.path);
      if (step.kind == SettingsApplyStep::Kind::scalar) {
        QX_LOG(warning) << "Error setting the value '" << step.scalar << "' to the path '" << step.path
                        << "' - ignored.";
      } else {
        QX_LOG(warning) << "Error writing " << (step.kind == SettingsApplyStep::Kind::vector ? "vector" : "complex")
                        << " setting to the path '" << step.path << "' - ignored.";
      }
    }
  }
  session.sync();
  for (const auto& path : numericNotNumbers) refused.push_back(path + " (no number in the file)");
  return refused;
}

}  // namespace qorvex
