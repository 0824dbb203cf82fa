#include "io/protocol/session/binmsg/client/queue_cursor.hpp"
#include "utils/clock/time_tracker.hpp"
#include "io/protocol/session/path_expression_list.hpp"
#include "io/protocol/session/version.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

namespace qorvex {
namespace {

TEST(Version, PackedForms) {
  const Version v = Version::fromPackedNumber(230241338);
  EXPECT_EQ(v.major(), 23u);
  EXPECT_EQ(v.minor(), 2u);
  EXPECT_EQ(v.revision(), 41338u);
  EXPECT_EQ(v.toPackedNumber(), 230241338u);
  EXPECT_EQ(makeBuildVersion().packWord(), 386048378u);
  EXPECT_EQ(Version::fromPackedWord(386048378), makeBuildVersion());
  EXPECT_EQ(Version(0, 0, 70000).packWord(), 4464u);
  EXPECT_TRUE(Version(0, 0, 15728).isLessThan(Version(0, 0, 15729)));
  EXPECT_FALSE(Version(0, 0, 15729).isLessThan(Version(0, 0, 15729)));
  EXPECT_FALSE(Version(1, 0, 0).isLessThan(Version(0, 99, 99999)));
  EXPECT_EQ(makeBuildVersion().toString(), "23.2.41338");
}

TEST(PathExpressionList, SplitsValidatesAndJoins) {
  auto two = PathExpressionList::fromCommaSeparated("/dev8/demods/0,/dev8/sigins/0");
  EXPECT_EQ(two.paths().size(), 2u);
  EXPECT_EQ(two.joined(), "/dev8/demods/0,/dev8/sigins/0");
  EXPECT_EQ(PathExpressionList::fromCommaSeparated("/dev8/demods/0,,/dev8/sigins/0").paths().size(), 3u);
  PathExpressionList empty;
  EXPECT_EQ(empty.joined(), "/");
  EXPECT_THROW(PathExpressionList::fromCommaSeparated("/a,/b c"), QXIllegalPathException);
}

TEST(QueueCursor, KeepsItsPlaceWhileTheFrontIsRemoved) {
  ReceiveQueue q;
  for (std::uint64_t i = 0; i < 5; ++i) {
    SessionRawSequence f;
    f.sequenceNumber = i;
    q.push_back(f);
  }
  QueueCursor c;
  c.synchronise(q);
  c.next(q);
  c.next(q);
  c.next(q);
  q.pop_front();
  q.pop_front();
  c.synchronise(q);
  EXPECT_EQ(c.next(q).sequenceNumber, 3u);
  q.clear();
  c.synchronise(q);
  EXPECT_EQ(c.index, 0u);
}

TEST(DeadlineTracker, ExpiryIsStrictAndStoppedKeepsTheLastResult) {
  auto clock = std::make_shared<TimeTracker>();
  DeadlineTracker d(clock, 0, 0);
  d.restart();
  EXPECT_FALSE(d.hasExpired());  // equal to the deadline is not expired
  d.stop();
  EXPECT_FALSE(d.checkExpired());
  DeadlineTracker refreshEvery(clock, 1, 50);
  refreshEvery.restart();
  EXPECT_FALSE(refreshEvery.checkExpired());  // the first check reads the clock
}

}  // namespace
}  // namespace qorvex
