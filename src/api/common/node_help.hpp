#pragma once
// Node documentation as readable text: the JSON of a node listing laid out
// with word wrapping at 80 columns.
#include <string>

namespace qorvex {

// Parse errors (boost json_parser_error) and missing keys (ptree_bad_path)
// propagate. Without any documented node (an empty object or an empty text):
// "\nNo corresponding node has been found. \n".
std::string formatNodeHelp(const std::string& json);

}  // namespace qorvex
