#include "modules/common/module_node_index.hpp"

#include "io/protocol/device/qxcom/json_object_text.hpp"
#include "logging/logger.hpp"
#include "modules/common/module_node_props_text.hpp"
#include "modules/common/module_param.hpp"
#include "nodes/common/node_props.hpp"
#include "nodes/common/node_props_texts.hpp"
#include "utils/path/wildcard_paths.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <sstream>

namespace qorvex {

namespace pt = boost::property_tree;

const NodeProps& moduleNodeProps() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& rules = *new NodeProps(makeModuleRulesContext(moduleNodePropsText()));
  return rules;
}

ModuleNodeIndex::ModuleNodeIndex(std::string moduleName, std::vector<Entry> entries)
    : moduleName_(std::move(moduleName)), entries_(std::move(entries)), rules_(&moduleNodeProps()) {
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
}

std::string ModuleNodeIndex::relativePath(const std::string& path) const { return moduleParamPath(moduleName_, path); }

const ModuleNodeIndex::Entry* ModuleNodeIndex::find(const std::string& path) const {
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), path,
                                   [](const Entry& e, const std::string& p) { return e.path < p; });
  return (at != entries_.end() && at->path == path) ? &*at : nullptr;
}

std::vector<std::string> ModuleNodeIndex::listNodes(const std::string& expression, std::uint32_t flags) const {
  std::string r = relativePath(expression);
  std::string prefix;
  if (expression == moduleName_) {
    prefix = moduleName_;
    r.clear();
  } else if (expression.rfind(moduleName_ + "/", 0) == 0) {
    prefix = moduleName_;
  }
  if (r.find('*') != std::string::npos) return wildcardListing(r, prefix, flags);
  if (find(r) != nullptr) return {expression};
  if ((flags & 1) != 0) return wildcardListing(r + "/*", prefix, flags);
  return {};
}

std::vector<std::string> ModuleNodeIndex::wildcardListing(const std::string& pattern, const std::string& prefix,
                                                          std::uint32_t flags) const {
  if (!isValidPathExpression(pattern)) {
    QX_LOG(warning) << "Invalid path expression in listNodes(). Returning empty node list.";
    return {};
  }
  const auto regex = wildcardPathRegex(pattern, (flags & 1) != 0);
  std::vector<std::string> result;
  for (const auto& entry : entries_) {
    if (regexMatchString(entry.path, regex)) result.push_back(prefix + entry.path);
  }
  return result;
}

std::string ModuleNodeIndex::listNodesJSON(const std::string& expression, std::uint32_t flags) const {
  pt::ptree root;
  for (const auto& listed : listNodes(expression, flags | 7)) {
    const auto* entry = find(relativePath(listed));
    if (entry == nullptr) continue;
    const auto key = rules_->resolvePath(entry->path, moduleName_);
    const auto& item = rules_->getItem(key);
    const auto valueOf = [&](const std::string& k) {
      const auto found = item.values.find(k);
      return found == item.values.end() ? std::string() : found->second;
    };
    const auto options = rules_->getOptionsPTree(key, "");

    pt::ptree child;
    child.put(pt::ptree::path_type("Node", '\0'), listed);
    child.put(pt::ptree::path_type("Description", '\0'), valueOf("desc"));
    child.put(pt::ptree::path_type("Properties", '\0'), entry->readOnly ? "Read" : "Read, Write");
    auto unit = valueOf("unit");
    if (unit.empty()) unit = valueOf("unitattr") == "input" ? "Dependent" : "None";
    child.put(pt::ptree::path_type("Unit", '\0'), unit);
    child.put(pt::ptree::path_type("Type", '\0'), options.empty() ? entry->typeName : "Integer (enumerated)");
    if (!options.empty()) child.add_child(pt::ptree::path_type("Options", '\0'), options);
    root.push_back({listed, std::move(child)});
  }
  if (root.empty()) return emptyJsonObjectText();
  std::ostringstream out;
  pt::write_json(out, root, true);
  return out.str();
}

std::optional<int> ModuleNodeIndex::resolveKeyword(const std::string& path, const std::string& keyword) const {
  return rules_->resolveKeywordValue(relativePath(path), "", keyword, moduleName_);
}

}  // namespace qorvex
