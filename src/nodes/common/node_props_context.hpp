#pragma once
// Where a set of node-property rules comes from and how its rules and items
// are extended. GenericNodePropsContext reads a rules file of the working
// directory when there is one, else a text built into the library.
#include "nodes/common/node_props_extras.hpp"

#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/regex.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace qorvex {

struct NodeRule;

class NodePropsContextBase {
public:
  virtual ~NodePropsContextBase() = default;
  virtual std::string rootNodeName() const = 0;
  virtual std::shared_ptr<NodeRuleExtrasBase> createRuleExtras() const = 0;
  virtual std::shared_ptr<NodePropsItemExtrasBase> createItemExtras(const NodeRule& rule, const std::string& path,
                                                                    const boost::smatch& match) const = 0;
  virtual std::string mapPath(const std::string& path) const = 0;
  virtual void reportMissingEntry(const std::string& path) const = 0;
  virtual void load(boost::property_tree::ptree& out) const = 0;
};

class GenericNodePropsContext : public NodePropsContextBase {
public:
  using PathMapper = std::function<std::string(const std::string&)>;
  using ElementFilter = std::function<bool(const std::string&)>;

  // `embeddedText` is not copied and must outlive the context.
  GenericNodePropsContext(std::string fileName, const char* embeddedText, std::size_t embeddedSize,
                          PathMapper pathMapper, ElementFilter customElementFilter);

  std::string rootNodeName() const override { return "nodeProps"; }
  std::shared_ptr<NodeRuleExtrasBase> createRuleExtras() const override;
  std::shared_ptr<NodePropsItemExtrasBase> createItemExtras(const NodeRule& rule, const std::string& path,
                                                            const boost::smatch& match) const override;
  std::string mapPath(const std::string& path) const override;
  void reportMissingEntry(const std::string& path) const override;
  // Reads the file when it can be opened, else the embedded text. XML errors
  // (boost::property_tree::xml_parser_error) propagate.
  void load(boost::property_tree::ptree& out) const override;

  const std::string& fileName() const noexcept { return fileName_; }

private:
  std::string fileName_;
  const char* embeddedText_;
  std::size_t embeddedSize_;
  PathMapper pathMapper_;
  ElementFilter customElementFilter_;
};

}  // namespace qorvex
