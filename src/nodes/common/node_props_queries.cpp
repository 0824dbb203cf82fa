// The questions callers ask of a rule set; all of them start from getItem.
#include "nodes/common/node_props.hpp"

#include "device/types/device_family.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/ascii_case.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>

namespace qorvex {

namespace {
// Never destroyed: threads left running at exit may still read them.
const auto& emptyDescription = *new std::string("[empty]");

std::string valueOrEmpty(const std::map<std::string, std::string>& values, const std::string& key) {
  const auto found = values.find(key);
  return found == values.end() ? std::string() : found->second;
}
}  // namespace

std::string deviceFamilyNameOf(const std::string& deviceType) {
  return deviceFamilyName(toDeviceFamily(deviceType));
}

bool NodeProps::existingNode(const std::string& path) const {
  // Asking whether a node is documented is no reason to warn about it.
  const auto& item = lookupItem(path, false);
  return valueOrEmpty(item.values, "desc") != emptyDescription;
}

std::string NodeProps::resolvePath(const std::string& path, const std::string& prefix) const {
  const std::string candidate = boost::starts_with(path, "/") ? path : "/" + path;
  if (existingNode(candidate)) return candidate;
  if (existingNode(prefix + candidate)) return prefix + candidate;
  if (existingNode("common" + candidate)) return "common" + candidate;
  return path;
}

std::string NodeProps::getProperty(const std::string& path, const std::string& key,
                                   const std::string& deviceType) const {
  const auto resolved = resolvePath(path, "");
  const auto& values = getItem(resolved).values;
  const auto family = deviceFamilyNameOf(deviceType);

  std::string result;
  const auto tryKey = [&](const std::string& k) {
    if (!result.empty()) return;
    result = valueOrEmpty(values, k);
  };
  if (!deviceType.empty()) tryKey(key + deviceType);
  if (!family.empty()) tryKey(key + family);
  tryKey(key);

  QX_LOG(debug) << "prop = " << key << ", value = " << result << ", totalPath = " << resolved
                << (deviceType.empty() ? std::string() : ", deviceType = " + deviceType);
  return result;
}

std::string NodeProps::getItemValue(const std::string& path, const std::string& key) const {
  return valueOrEmpty(getItem(path).values, key);
}

bool NodeProps::hasProperty(const std::string& path, const std::string& prefix) const {
  const auto& values = getItem(asciiLowerCopy(path)).values;
  return std::any_of(values.begin(), values.end(),
                     [&](const auto& entry) { return boost::starts_with(entry.first, prefix); });
}

void NodeProps::forEachOption(const std::string& path, const std::string& deviceType,
                              const OptionCallback& callback, const std::string& prefix) const {
  const auto resolved = resolvePath(path, prefix);
  const auto& item = getItem(resolved);
  const OptionTable table = item.extras ? item.extras->options() : OptionTable{};
  const auto family = deviceFamilyNameOf(deviceType);

  for (const auto& [value, descriptions] : table) {
    auto found = descriptions.find(deviceType);
    if (found == descriptions.end()) found = descriptions.find(family);
    if (found == descriptions.end()) found = descriptions.find("all");
    if (found == descriptions.end()) continue;

    const auto header = parseKeywordHeader(found->second);
    const auto valueText = std::to_string(value);
    const auto keywords = filterKeywords(resolved, deviceType, header.keywords, valueText);
    if (!callback(valueText, keywords, header.text)) return;
  }
}

std::vector<std::string> NodeProps::filterKeywords(const std::string& path, const std::string& deviceType,
                                                   const std::vector<std::string>& keywords,
                                                   const std::string& valueText) const {
  std::vector<std::string> kept;
  for (const auto& k : keywords) {
    if (getProperty(path, k, deviceType) == valueText) kept.push_back(k);
  }
  return kept;
}

boost::property_tree::ptree NodeProps::getOptionsPTree(const std::string& path, const std::string& deviceType) const {
  boost::property_tree::ptree tree;
  forEachOption(
      path, deviceType,
      [&tree](const std::string& value, const std::vector<std::string>& keywords, const std::string& description) {
        tree.put(boost::property_tree::ptree::path_type(value, '.'), formatKeywordHeader(description, keywords));
        return true;
      },
      "");
  return tree;
}

std::optional<int> NodeProps::resolveKeywordValue(const std::string& path, const std::string& deviceType,
                                                  const std::string& keyword, const std::string& prefix) const {
  std::optional<int> result;
  forEachOption(
      path, deviceType,
      [&](const std::string& value, const std::vector<std::string>& keywords, const std::string&) {
        if (std::find(keywords.begin(), keywords.end(), keyword) == keywords.end()) return true;
        try {
          result = boost::lexical_cast<int>(value);
        } catch (const boost::bad_lexical_cast&) {
          QX_THROW(QXInternalException("Keyword value could not be cast to int."));
        }
        return false;
      },
      prefix);
  return result;
}

void NodeProps::addPreprocessor(const ValuePreprocessor* preprocessor) {
  std::lock_guard lock(mutex_);
  preprocessors_.push_back(preprocessor);
}

const ValuePreprocessor* NodeProps::getPreprocessor(const std::string& path, const std::string& deviceType) const {
  const auto name = getProperty(asciiLowerCopy(path), "preprocessor", deviceType);
  if (name.empty()) return defaultPreprocessor();
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(preprocessors_.begin(), preprocessors_.end(),
                                  [&](const ValuePreprocessor* p) { return p != nullptr && p->name() == name; });
  return found == preprocessors_.end() ? nullptr : *found;
}

}  // namespace qorvex
