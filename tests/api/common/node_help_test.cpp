// The help text laid out from node documentation.
#include "api/common/node_help.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/json_parser/error.hpp>

#include <sstream>

namespace qorvex {
namespace {

std::string node(const std::string& path, const std::string& extra = "") {
  return "\"" + path + R"(": {"Description": "Demodulator rate.", "Properties": "Read, Write, Setting", )"
         R"("Type": "Double", "Unit": "1/s")" + extra + "}";
}

TEST(NodeHelpTest, NothingDocumented) {
  EXPECT_EQ(formatNodeHelp("{}"), "\nNo corresponding node has been found. \n");
  EXPECT_EQ(formatNodeHelp(""), "\nNo corresponding node has been found. \n");
}

TEST(NodeHelpTest, OneBlockPerNodeInDocumentOrder) {
  const std::string text = formatNodeHelp("{" + node("/dev8/demods/1/rate") + ", " + node("/dev8/demods/0/rate") + "}");
  EXPECT_EQ(text,
            "\n/dev8/demods/1/rate\nDemodulator rate.\nProperties: Read, Write, Setting\nType: Double\nUnit: 1/s\n"
            "\n/dev8/demods/0/rate\nDemodulator rate.\nProperties: Read, Write, Setting\nType: Double\nUnit: 1/s\n");
}

TEST(NodeHelpTest, OptionsWithPlainAndQuotedTexts) {
  const std::string text = formatNodeHelp(
      "{" + node("/dev8/x", R"(, "Options": {"0": "Off", "1": "\"on\", \"enabled\": Switched on."})") + "}");
  EXPECT_NE(text.find("Unit: 1/s\nOptions:\n  0: Off\n  1 = \"on\", \"enabled\": Switched on.\n"), std::string::npos)
      << text;
  const std::string empty = formatNodeHelp("{" + node("/dev8/x", R"(, "Options": {})") + "}");
  EXPECT_EQ(empty.substr(empty.size() - 19), "Unit: 1/s\nOptions:\n");
}

TEST(NodeHelpTest, LongDescriptionsAreWrapped) {
  std::string description;
  while (description.size() < 200) description += "abcdefgh ";
  description.pop_back();
  const std::string text = formatNodeHelp(R"({"/x": {"Description": ")" + description +
                                          R"(", "Properties": "Read", "Type": "Double", "Unit": "None"}})");
  std::istringstream in(text.substr(4));  // after "\n/x\n"
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line) && line.rfind("Properties", 0) != 0;) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_LE(lines[0].size(), 80u);
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_LE(lines[i].size(), 79u);
}

TEST(NodeHelpTest, BrokenDocumentationFails) {
  EXPECT_THROW(formatNodeHelp("{not json"), boost::property_tree::json_parser::json_parser_error);
  EXPECT_THROW(formatNodeHelp(R"({"/x": {"Description": "d", "Type": "t", "Unit": "u"}})"),
               boost::property_tree::ptree_bad_path);
}

}  // namespace
}  // namespace qorvex
