#include "io/protocol/device/qxcom/json_object_text.hpp"

#include <gtest/gtest.h>

namespace qorvex {
namespace {

TEST(JsonObjectText, EmptyObject) { EXPECT_EQ(emptyJsonObjectText(), "{\n}\n"); }

TEST(JsonObjectText, MergesMembersInOrder) {
  std::string target = "{\n\"/dev1/a\": {\"Type\": \"Double\"}\n}\n";
  appendJsonObjectMembers(target, "{\n\"/dev2/b\": {\"Type\": \"Integer\"}\n}\n");
  EXPECT_EQ(target, "{\n\"/dev1/a\": {\"Type\": \"Double\"},\n\"/dev2/b\": {\"Type\": \"Integer\"}\n}\n");
}

TEST(JsonObjectText, EmptyTargetTakesTheSource) {
  const std::string source = "{\n\"/dev2/b\": {}\n}\n";
  for (std::string target : {emptyJsonObjectText(), std::string()}) {
    appendJsonObjectMembers(target, source);
    EXPECT_EQ(target, source);
  }
}

// A later answer without members changes nothing: appending its braces used to
// leave "{...}," behind, which no JSON reader accepts.
TEST(JsonObjectText, SourceWithoutMembersLeavesTheTargetValid) {
  const std::string members = "{\n\"/dev1/a\": {\"Type\": \"Double\"}\n}\n";
  for (const std::string& source : {emptyJsonObjectText(), std::string("{}"), std::string()}) {
    std::string target = members;
    appendJsonObjectMembers(target, source);
    EXPECT_EQ(target, members) << "source " << source;
  }
}

}  // namespace
}  // namespace qorvex
