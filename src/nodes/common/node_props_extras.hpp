#pragma once
// Per-rule and per-item extensions of the node-property rules. The rule
// extras interpret the property elements of a rule (description, unit,
// preprocessor, options); the item extras hand a rule's options to queries.
#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qorvex {

// Option value -> device key ("all" or a device name) -> description with its
// keyword header.
using OptionTable = std::map<std::int32_t, std::map<std::string, std::string>>;

class NodeRuleExtrasBase {
public:
  virtual ~NodeRuleExtrasBase() = default;
  virtual bool isCustomElement(const std::string& name) const = 0;
  virtual void handleElement(const std::string& name, const boost::property_tree::ptree& element,
                             std::map<std::string, std::string>& values) = 0;
  virtual const OptionTable& options() const = 0;
};

class NodePropsItemExtrasBase {
public:
  virtual ~NodePropsItemExtrasBase() = default;
  virtual OptionTable options() const = 0;
};

class GenericNodeRuleExtras : public NodeRuleExtrasBase {
public:
  explicit GenericNodeRuleExtras(std::function<bool(const std::string&)> customElementFilter);
  bool isCustomElement(const std::string& name) const override;
  // Raises std::invalid_argument / std::out_of_range for an option whose
  // "value" attribute is not an int.
  void handleElement(const std::string& name, const boost::property_tree::ptree& element,
                     std::map<std::string, std::string>& values) override;
  const OptionTable& options() const override { return options_; }

private:
  void handleOption(const boost::property_tree::ptree& element, std::map<std::string, std::string>& values);

  std::function<bool(const std::string&)> customElementFilter_;
  OptionTable options_;
};

class GenericNodePropsItemExtras : public NodePropsItemExtrasBase {
public:
  explicit GenericNodePropsItemExtras(std::shared_ptr<NodeRuleExtrasBase> ruleExtras);
  OptionTable options() const override;

private:
  std::shared_ptr<NodeRuleExtrasBase> ruleExtras_;
};

// The attribute `name` of `element` split at "|" (empty pieces kept); an
// absent or empty attribute gives an empty list.
std::vector<std::string> readListAttribute(const boost::property_tree::ptree& element, const std::string& name);

// `text` under `key`, or under key+D for each device D when devices are given.
void storeForDevices(const std::string& key, const std::string& text, const std::vector<std::string>& devices,
                     std::map<std::string, std::string>& values);

}  // namespace qorvex
