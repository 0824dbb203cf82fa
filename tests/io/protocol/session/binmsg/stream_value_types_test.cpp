#include "io/protocol/session/binmsg/client/stream_value_types.hpp"

#include <gtest/gtest.h>

#include "io/protocol/device/qxcom/value_types.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

constexpr std::uint16_t kDemod = QX_VALUE_TYPE_DEMOD_SAMPLE;

// Paths are numbered in the order they first arrive, one number per path
// whatever case it arrives in; acknowledgements get none.
TEST(StreamValueTypes, NumbersEachPathOnceInArrivalOrder) {
  StreamValueTypes types;
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/0/sample"), 0u);
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/1/sample"), 1u);
  EXPECT_EQ(types.check(kDemod, "/DEV1/DEMODS/0/SAMPLE"), 0u);
  EXPECT_EQ(types.check(QX_VALUE_TYPE_ASYNC_REPLY, "/dev1/demods/0/sample"), StreamValueTypes::kNoNumber);
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/1/sample"), 1u);
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/2/sample"), 2u);
}

// After clear() the numbers start again at 0 and may go to other paths: the
// generation tells the numberings apart, also those of other connections.
TEST(StreamValueTypes, ClearStartsANumberingOfAnotherGeneration) {
  StreamValueTypes types;
  StreamValueTypes other;
  EXPECT_NE(types.generation(), other.generation());
  const std::uint64_t first = types.generation();
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/0/sample"), 0u);
  types.clear();
  EXPECT_NE(types.generation(), first);
  EXPECT_NE(types.generation(), other.generation());
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/1/sample"), 0u);
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/0/sample"), 1u);
}

// A message of another type than its path's is refused and numbers nothing.
TEST(StreamValueTypes, AnotherTypeForANumberedPathIsRefused) {
  StreamValueTypes types;
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/0/sample"), 0u);
  EXPECT_THROW(types.check(QX_VALUE_TYPE_DOUBLE_TS, "/dev1/demods/0/sample"), QXException);
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/3/sample"), 1u);
}

}  // namespace
}  // namespace qorvex
