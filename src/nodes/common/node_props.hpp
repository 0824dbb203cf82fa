#pragma once
// A set of node-property rules: documentation, units, options, keywords and
// value preprocessors of node paths, read from a rules XML text.
//
// One object may be used from several threads: the item cache and the
// preprocessor registry are guarded by a mutex of each object. Copies share
// the rules, the context and the cached items, and have their own cache map.
#include "nodes/common/keyword_header.hpp"
#include "nodes/common/node_props_context.hpp"
#include "nodes/common/node_props_item.hpp"
#include "nodes/common/node_rule.hpp"
#include "nodes/common/value_preprocessor.hpp"

#include <boost/property_tree/ptree.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qorvex {

// Returning false ends the iteration.
using OptionCallback = std::function<bool(const std::string& value, const std::vector<std::string>& keywords,
                                          const std::string& description)>;

class NodeProps {
public:
  // Loads and builds the rules. XML errors of the text propagate; a text
  // that is well-formed but not a rules document logs a warning and leaves
  // only what was built (in the worst case a default rule that matches nothing).
  explicit NodeProps(std::shared_ptr<NodePropsContextBase> context);
  NodeProps(const NodeProps& other);
  NodeProps& operator=(const NodeProps& other);

  // The item of a path; the default rule's item when no rule matches (with a
  // missing-entry warning on the first lookup). The item lives as long as
  // this object.
  const NodePropsItem& getItem(const std::string& path) const;

  // False when the path has only the default rule's description "[empty]".
  bool existingNode(const std::string& path) const;
  // The path itself, prefix+path or "common"+path, whichever is documented
  // (with a leading "/" added to path); else path unchanged.
  std::string resolvePath(const std::string& path, const std::string& prefix) const;
  // key+deviceType, key+family of deviceType, key: the first non-empty one.
  std::string getProperty(const std::string& path, const std::string& key, const std::string& deviceType) const;
  std::string getItemValue(const std::string& path, const std::string& key) const;
  // Whether some property key of the (lower-cased) path begins with prefix.
  bool hasProperty(const std::string& path, const std::string& prefix) const;
  // Options in ascending value order with the keywords that this device maps
  // to that value. An empty callback raises std::bad_function_call.
  void forEachOption(const std::string& path, const std::string& deviceType, const OptionCallback& callback,
                     const std::string& prefix) const;
  std::vector<std::string> filterKeywords(const std::string& path, const std::string& deviceType,
                                          const std::vector<std::string>& keywords,
                                          const std::string& valueText) const;
  // One child per offered option value, holding its description with the
  // offered keywords in front.
  boost::property_tree::ptree getOptionsPTree(const std::string& path, const std::string& deviceType) const;
  std::optional<int> resolveKeywordValue(const std::string& path, const std::string& deviceType,
                                         const std::string& keyword, const std::string& prefix) const;

  // Not owned; registered preprocessors live until exit. Duplicates are kept.
  void addPreprocessor(const ValuePreprocessor* preprocessor);
  // The default preprocessor when the rules name none for this path and
  // device; null when they name one that is not registered.
  const ValuePreprocessor* getPreprocessor(const std::string& path, const std::string& deviceType) const;

private:
  const NodePropsItem& lookupItem(const std::string& path, bool reportMissing) const;
  void buildRules(const boost::property_tree::ptree& tree);

  std::shared_ptr<NodePropsContextBase> context_;
  std::vector<NodeRule> rules_;
  NodeRule defaultRule_;
  std::vector<const ValuePreprocessor*> preprocessors_;
  mutable std::map<std::string, std::shared_ptr<NodePropsItem>> items_;
  mutable std::mutex mutex_;  // guards items_ and preprocessors_
};

// The family name of a device type or family name: "Brisk" for "BriskQA4",
// "unknown" for a text that begins with no family name, "" for "".
std::string deviceFamilyNameOf(const std::string& deviceType);

}  // namespace qorvex
