#include "nodes/common/node_props_extras.hpp"

#include "nodes/common/keyword_header.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>

#include <utility>

namespace qorvex {

namespace pt = boost::property_tree;

std::vector<std::string> readListAttribute(const pt::ptree& element, const std::string& name) {
  const auto text = element.get<std::string>(pt::ptree::path_type("<xmlattr>." + name, '.'), "");
  std::vector<std::string> list;
  if (text.empty()) return list;
  boost::split(list, text, [](char c) { return c == '|'; });
  return list;
}

void storeForDevices(const std::string& key, const std::string& text, const std::vector<std::string>& devices,
                     std::map<std::string, std::string>& values) {
  if (devices.empty()) {
    values[key] = text;
    return;
  }
  for (const auto& d : devices) values[key + d] = text;
}

GenericNodeRuleExtras::GenericNodeRuleExtras(std::function<bool(const std::string&)> customElementFilter)
    : customElementFilter_(std::move(customElementFilter)) {}

bool GenericNodeRuleExtras::isCustomElement(const std::string& name) const {
  return customElementFilter_ ? customElementFilter_(name) : false;
}

void GenericNodeRuleExtras::handleElement(const std::string& name, const pt::ptree& element,
                                          std::map<std::string, std::string>& values) {
  if (name == "desc" || name == "preprocessor") {
    storeForDevices(name, element.data(), readListAttribute(element, "device"), values);
  } else if (name == "unit") {
    storeForDevices("unit", element.data(), readListAttribute(element, "device"), values);
    values["unitattr"] = element.get<std::string>("<xmlattr>.unit", "");
  } else if (name == "option") {
    handleOption(element, values);
  }
}

void GenericNodeRuleExtras::handleOption(const pt::ptree& element, std::map<std::string, std::string>& values) {
  const auto valueText = element.get<std::string>("<xmlattr>.value", "");
  const std::int32_t value = std::stoi(valueText, nullptr, 10);
  for (const auto& [childName, child] : element) {
    if (childName != "desc") continue;
    const auto devices = readListAttribute(child, "device");
    const auto keywords = readListAttribute(child, "keyword");
    const auto description = formatKeywordHeader(child.data(), keywords);
    if (devices.empty()) {
      options_[value]["all"] = description;
      for (const auto& k : keywords) values[k] = valueText;
    } else {
      for (const auto& d : devices) {
        options_[value][d] = description;
        for (const auto& k : keywords) values[k + d] = valueText;
      }
    }
  }
}

GenericNodePropsItemExtras::GenericNodePropsItemExtras(std::shared_ptr<NodeRuleExtrasBase> ruleExtras)
    : ruleExtras_(std::move(ruleExtras)) {}

OptionTable GenericNodePropsItemExtras::options() const {
  return ruleExtras_ ? ruleExtras_->options() : OptionTable{};
}

}  // namespace qorvex
