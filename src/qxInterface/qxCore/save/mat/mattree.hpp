#pragma once
// A tree of named fields built from node paths: the nested form of Python
// results and the structure of MAT files. Each field holds an array of child
// nodes; fields are kept in natural order ("2" before "10", "01" equal to "1").
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qxInterface/qxCore/nodes/natural_compare.hpp"
#include "qxInterface/qxCore/nodes/qx_node.hpp"

namespace qorvex {

struct BranchElement {
  std::string name;
  std::uint64_t index = 0;
};
using Branch = std::vector<BranchElement>;

// Splits a node path at "/" (empty segments dropped). With `numericIndex` a
// run of digits becomes the index of the next element (a trailing one the
// index of an element "value"); with `dotsToUnderscore` "." becomes "_".
Branch pathToBranch(const std::string& path, bool numericIndex, bool dotsToUnderscore);

class Mattree {
public:
  static constexpr std::uint32_t kCell = 0x1;
  static constexpr std::uint32_t kPlaceholder = 0x2;

  struct FieldOrder {
    bool operator()(const std::string& a, const std::string& b) const { return naturalCompare(a, b) < 0; }
  };
  using Field = std::vector<std::unique_ptr<Mattree>>;
  using Fields = std::map<std::string, Field, FieldOrder>;

  Mattree() = default;
  Mattree(const Mattree&) = delete;
  Mattree& operator=(const Mattree&) = delete;

  // The node at the end of `branch`, creating every missing level.
  Mattree& operator[](const Branch& branch);
  // Child `index` of field `name`; missing children are created and the
  // addressed new one is marked as a placeholder.
  Mattree& operator()(const std::string& name, std::uint64_t index);
  // Replaces field `name` by `count` fresh children; clears the placeholder
  // mark of this node and of its marked ancestors.
  void makeField(const std::string& name, std::uint64_t count);
  // (field name, number of children) per field, in field order.
  std::vector<std::pair<std::string, std::uint64_t>> children() const;
  // The payload; refuses placeholders and empty payloads.
  const std::shared_ptr<QxNode>& get_value() const;

  void setValue(std::shared_ptr<QxNode> node) { payload_ = std::move(node); }
  const std::shared_ptr<QxNode>& payload() const noexcept { return payload_; }
  // Clears the placeholder mark here and on each marked ancestor in turn.
  void clearPlaceholder() noexcept;

  const std::string& name() const noexcept { return name_; }
  std::uint32_t flags() const noexcept { return flags_; }
  void setFlags(std::uint32_t flags) noexcept { flags_ = flags; }
  bool isPlaceholder() const noexcept { return (flags_ & kPlaceholder) != 0; }
  Mattree* parent() const noexcept { return parent_; }
  const Fields& fields() const noexcept { return fields_; }

private:
  Mattree(std::string name, Mattree* parent) : name_(std::move(name)), parent_(parent) {}

  std::string name_ = "root";
  Fields fields_;
  std::shared_ptr<QxNode> payload_;
  std::uint32_t flags_ = 0;
  Mattree* parent_ = nullptr;
};

}  // namespace qorvex
