#pragma once
// Reading an XML file into a property tree.
#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

namespace qorvex {

// Clears `tree` and parses the file into it with the Boost.PropertyTree XML
// reader and `flags`. A file that cannot be opened throws QXException
// "Failed to open file '<path>' for reading."; parse errors of the reader
// (xml_parser_error) pass through, leaving the tree cleared or partly filled.
void readXml(boost::property_tree::ptree& tree, const boost::filesystem::path& file, int flags = 0);

}  // namespace qorvex
