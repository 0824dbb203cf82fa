#include "qxInterface/qxCore/nodes/chunk_header.hpp"
#include "qxInterface/qxCore/nodes/natural_compare.hpp"
#include "support/param_names.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace qorvex {
namespace {

TEST(ChunkHeader, ModuleHeaderIsValidAndUnfinished) {
  ChunkHeader h(100, "run");
  EXPECT_EQ(h.flags, 0x38u);
  EXPECT_EQ(h.createdtimestamp, 100u);
  EXPECT_EQ(h.changedtimestamp, 100u);
  EXPECT_TRUE(h.isHeaderValid());
  EXPECT_FALSE(h.isFinished());
  EXPECT_GT(h.systemtime, 1600000000u);
  ChunkHeader zero;
  EXPECT_EQ(zero.flags, 0u);
  EXPECT_EQ(zero.systemtime, 0u);
  EXPECT_FALSE(zero.isHeaderValid());
}

TEST(ChunkHeader, FlagsAndModuleFlags) {
  ChunkHeader h;
  h.setFlag(0x1, true);
  EXPECT_TRUE(h.isFinished());
  h.setFlag(0x1, false);
  EXPECT_FALSE(h.isFinished());
  h.moduleflags = 0xFFFF;
  h.setModuleFlags(0xC, 2);
  EXPECT_EQ(h.moduleflags, 8u);
  h.setModuleFlags(0, 5);
  EXPECT_EQ(h.moduleflags, 8u);
  h.setModuleFlags(3, 7);
  EXPECT_EQ(h.moduleflags, 3u);
}

TEST(ChunkHeader, CopiesIntoThePublicRecordWithABoundedName) {
  auto h = std::make_shared<ChunkHeader>(5, std::string(40, 'x'));
  h->gridrows = 3;
  h->nenbw = 1.5;
  h->status = 6;
  QXChunkHeader record;
  std::memset(&record, 0xAB, sizeof record);
  clearQXChunkHeader(&record);
  copyToQXChunkHeader(&record, h);
  EXPECT_EQ(std::string(record.name), std::string(31, 'x'));
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&record)[87], 0);
  EXPECT_EQ(record.createdTimeStamp, 5u);
  EXPECT_EQ(record.flags, 0x38u);
  EXPECT_EQ(record.gridRows, 3u);
  EXPECT_EQ(record.nenbw, 1.5);
  EXPECT_EQ(record.status, 6u);
  EXPECT_EQ(record.reserved0, 0u);
  EXPECT_EQ(record.reserved1, 0u);
}

struct OrderCase {
  const char* a;
  const char* b;
  int sign;
};
void PrintTo(const OrderCase& c, std::ostream* os) { test::printFields(c, os); }

class NaturalOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NaturalOrder, ComparesNumbersByValue) {
  const int c = naturalCompare(GetParam().a, GetParam().b);
  EXPECT_EQ((c > 0) - (c < 0), GetParam().sign) << GetParam().a << " vs " << GetParam().b;
  const int r = naturalCompareCStrings(GetParam().b, GetParam().a);
  EXPECT_EQ((r > 0) - (r < 0), -GetParam().sign);
}

INSTANTIATE_TEST_SUITE_P(Cases, NaturalOrder,
                         ::testing::Values(OrderCase{"dev9", "dev10", -1}, OrderCase{"dev2", "dev10", -1},
                                           OrderCase{"a", "a1", -1}, OrderCase{"x1", "xa", -1},
                                           OrderCase{"a01", "a1", 0}, OrderCase{"abc", "abd", -1},
                                           OrderCase{"", "", 0}, OrderCase{"b", "a", 1},
                                           OrderCase{"dev99999999999999999999999", "dev100000000000000000000000", -1},
                                           OrderCase{"a2b", "a10a", -1}), test::CaseName());

TEST(NaturalOrder, DifferenceOfCharacters) { EXPECT_EQ(naturalCompare("abc", "abd"), 'c' - 'd'); }

TEST(NaturalOrder, MapKeysThatCompareEqualStayApart) {
  std::map<std::string, int, NaturalLess> m;
  m["a1"] = 1;
  m["a01"] = 2;
  m["a10"] = 3;
  m["a2"] = 4;
  ASSERT_EQ(m.size(), 4u);
  auto it = m.begin();
  EXPECT_EQ((it++)->first, "a01");
  EXPECT_EQ((it++)->first, "a1");
  EXPECT_EQ((it++)->first, "a2");
  EXPECT_EQ((it++)->first, "a10");
}

}  // namespace
}  // namespace qorvex
