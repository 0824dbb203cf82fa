#include "utils/filesystem/read_xml.hpp"

#include "utils/exception/qx_exception.hpp"
#include "utils/text/quoted_input.hpp"

#include <boost/filesystem/fstream.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

namespace qorvex {

void readXml(boost::property_tree::ptree& tree, const boost::filesystem::path& file, int flags) {
  boost::filesystem::ifstream in(file);
  if (!in.is_open()) QX_THROW(QXException("Failed to open file " + quotedInput(file.string()) + " for reading."));
  tree.clear();
  boost::property_tree::read_xml(in, tree, flags);
}

}  // namespace qorvex
