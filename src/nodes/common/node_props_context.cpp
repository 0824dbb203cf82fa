#include "nodes/common/node_props_context.hpp"

#include "logging/logger.hpp"
#include "nodes/common/node_rule.hpp"
#include "utils/exception/qx_exception.hpp"

#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace qorvex {

namespace pt = boost::property_tree;
namespace fs = std::filesystem;

namespace {
constexpr int readFlags = pt::xml_parser::no_comments | pt::xml_parser::trim_whitespace;

// In double quotes; a quote or an ampersand inside is preceded by '&'.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '&') out += '&';
    out += c;
  }
  out += '"';
  return out;
}

std::string lastComponent(const std::string& fileName) {
  return fs::path(fileName).filename().string();
}

std::string absoluteName(const std::string& fileName) {
  std::error_code ec;
  const auto p = fs::absolute(fs::path(fileName), ec);
  return ec ? fileName : p.string();
}
}  // namespace

GenericNodePropsContext::GenericNodePropsContext(std::string fileName, const char* embeddedText,
                                                 std::size_t embeddedSize, PathMapper pathMapper,
                                                 ElementFilter customElementFilter)
    : fileName_(std::move(fileName)),
      embeddedText_(embeddedText),
      embeddedSize_(embeddedSize),
      pathMapper_(std::move(pathMapper)),
      customElementFilter_(std::move(customElementFilter)) {}

std::shared_ptr<NodeRuleExtrasBase> GenericNodePropsContext::createRuleExtras() const {
  return std::make_shared<GenericNodeRuleExtras>(customElementFilter_);
}

std::shared_ptr<NodePropsItemExtrasBase> GenericNodePropsContext::createItemExtras(const NodeRule& rule,
                                                                                   const std::string&,
                                                                                   const boost::smatch&) const {
  return std::make_shared<GenericNodePropsItemExtras>(rule.extras);
}

std::string GenericNodePropsContext::mapPath(const std::string& path) const {
  return pathMapper_ ? pathMapper_(path) : path;
}

void GenericNodePropsContext::reportMissingEntry(const std::string& path) const {
  QX_LOG(warning) << "No entry for " << path << " in " << quoted(lastComponent(fileName_));
}

void GenericNodePropsContext::load(pt::ptree& out) const {
  const auto absolute = absoluteName(fileName_);
  QX_LOG(debug) << "Try to load node properties from file " << quoted(absolute);

  std::ifstream file;
  std::error_code ec;
  // A directory of that name opens on Linux but cannot be read: not a rules file.
  if (!fs::is_directory(fs::path(fileName_), ec)) file.open(fileName_, std::ios::in | std::ios::binary);

  if (!file.good()) {
    QX_LOG(info) << "Using node properties from array (size: " << embeddedSize_ << ")";
    boost::iostreams::stream<boost::iostreams::array_source> text(embeddedText_, embeddedSize_);
    pt::read_xml(text, out, readFlags);
    return;
  }

  // A local file silently changing every node's documentation would be hard to
  // find, so say loudly which file is used.
  QX_LOG(warning) << "Using node properties from file " << quoted(lastComponent(fileName_))
                  << " in place of the built-in rules (" << absolute << ")";
  try {
    pt::read_xml(file, out, readFlags);
  } catch (const pt::xml_parser_error& e) {
    // Name the file in the error; the stream reader cannot know it.
    QX_THROW(pt::xml_parser_error(e.message(), fileName_, e.line()));
  }
}

}  // namespace qorvex
