#pragma once
// Per-module index of the parameters: lists them by path expression,
// documents them as JSON from the built-in module-parameter rules, and
// resolves option keywords to values.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qorvex {

class NodeProps;

// The process-wide module-parameter rules, built on first use.
const NodeProps& moduleNodeProps();

class ModuleNodeIndex {
public:
  struct Entry {
    std::string path;
    std::string typeName;
    bool readOnly = false;
  };

  // `entries` need not be sorted.
  ModuleNodeIndex(std::string moduleName, std::vector<Entry> entries);

  std::string relativePath(const std::string& path) const;
  // Only flag bit 1 (recursive) has an effect.
  std::vector<std::string> listNodes(const std::string& expression, std::uint32_t flags) const;
  std::string listNodesJSON(const std::string& expression, std::uint32_t flags) const;
  std::optional<int> resolveKeyword(const std::string& path, const std::string& keyword) const;

  const std::string& moduleName() const noexcept { return moduleName_; }

private:
  const Entry* find(const std::string& path) const;
  std::vector<std::string> wildcardListing(const std::string& pattern, const std::string& prefix,
                                           std::uint32_t flags) const;

  std::string moduleName_;
  std::vector<Entry> entries_;
  const NodeProps* rules_;
};

}  // namespace qorvex
