#include "api/common/node_help.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

#include "utils/path/path_utils.hpp"

namespace qorvex {

std::string formatNodeHelp(const std::string& json) {
  namespace pt = boost::property_tree;
  pt::ptree tree;
  // Servers answer an expression that matches nothing with an empty text.
  const auto end = json.find_last_not_of(std::string(" \t\r\n\0", 5));
  if (end != std::string::npos) {
    std::istringstream in(json.substr(0, end + 1));
    pt::read_json(in, tree);
  }
  std::string out;
  for (const auto& [path, properties] : tree) {
    out += "\n" + path + "\n";
    out += wrapHelpText(properties.get<std::string>("Description"), 80, 0, "") + "\n";
    out += "Properties: " + properties.get<std::string>("Properties") + "\n";
    out += "Type: " + properties.get<std::string>("Type") + "\n";
    out += "Unit: " + properties.get<std::string>("Unit") + "\n";
    if (auto options = properties.get_child_optional("Options")) {
      out += "Options:\n";
      for (const auto& [key, option] : *options) {
        out += wrapHelpText(option.get_value<std::string>() + "\n", 80, 2, key);
      }
    }
  }
  if (out.empty()) out = "\nNo corresponding node has been found. \n";
  return out;
}

}  // namespace qorvex
