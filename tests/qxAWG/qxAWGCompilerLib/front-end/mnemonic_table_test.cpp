#include "qxAWG/qxAWGCompilerLib/front-end/mnemonic_table.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace qorvex::awg {
namespace {

TEST(MnemonicTableTest, HoldsTheInstructionSet) {
  const auto& t = mnemonicTable();
  EXPECT_EQ(t.size(), 41u);
  EXPECT_EQ(t.at("wprf"), 0xf0000000u);
  EXPECT_EQ(t.at("wwvfq"), 0xf0000000u);
  EXPECT_EQ(t.at("end"), 0u);
  EXPECT_EQ(t.at("nop"), 1u);
  EXPECT_EQ(t.at("sync"), 0xff000000u);
  EXPECT_EQ(t.at("xorr"), 0x60000007u);
}

TEST(MnemonicTableTest, ReverseLookupInKeyOrderFindsWprfFirst) {
  // The back end walks the table in byte-wise key order and takes the first match.
  const char* previous = "";
  std::string first;
  for (const auto& [name, opcode] : mnemonicTable()) {
    EXPECT_LT(std::strcmp(previous, name.c_str()), 0);
    previous = name.c_str();
    if (opcode == 0xf0000000u && first.empty()) first = name;
  }
  EXPECT_EQ(first, "wprf");
}

}  // namespace
}  // namespace qorvex::awg
