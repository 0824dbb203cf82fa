// Updates of a subscribed node that nobody polls wait in the receive queue.
// The sets that bring them must not pay for them: what the queue's walks look
// at per set stays the same whether a thousand updates wait or eight times as
// many, and once the bound drops the oldest it stays within the bound's own
// share, whatever the backlog.
#if __has_include("simserver/sim_server.hpp")
#include "io/protocol/session/binmsg/unpolled_updates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorvex {
namespace {

using namespace std::chrono_literals;

TEST(ReceiveQueueBacklog, ASetExaminesNoMoreFramesWhenThousandsWaitUnpolled) {
  // Few enough buffers that the bound's drops begin within the test.
  constexpr std::size_t kBuffers = 16384;
  test::UnpolledUpdates updates(kBuffers);
  BinmsgConnection& connection = updates.connection;
  const NodePath& path = updates.path;

  // Frames examined per set over windows of sets, as the backlog grows.
  constexpr int kWindow = 500;
  struct Window {
    std::size_t queued;
    double perSet;
  };
  std::vector<Window> windows;
  double value = 0;
  auto runWindow = [&] {
    const std::uint64_t before = queueFramesExamined.load();
    for (int i = 0; i < kWindow; ++i) connection.setDoubleData(path, ++value, SetValueMode::normal);
    windows.push_back({connection.receiveQueueSize(),
                       static_cast<double>(queueFramesExamined.load() - before) / kWindow});
  };
  const std::uint64_t bufferLimit = connection.receiveQueueBound().bufferLimit();
  // Up to the bound: nothing dropped yet.
  while (value + kWindow < static_cast<double>(bufferLimit)) {
    runWindow();
    if (::testing::Test::HasFailure()) return;
  }
  ASSERT_EQ(connection.receiveQueueBound().droppedFrames(), 0u);
  ASSERT_GE(windows.size(), 6u);
  // Past it: the bound drops the oldest, a quarter of its limit at a time.
  const std::size_t beforeDrops = windows.size();
  for (int k = 0; k < 6; ++k) runWindow();
  ASSERT_GT(connection.receiveQueueBound().droppedFrames(), 0u);

  std::string table = "queued frames: frames examined per set\n";
  std::size_t mostQueued = 0;
  for (const Window& w : windows) {
    table += std::to_string(w.queued) + ": " + std::to_string(w.perSet) + "\n";
    mostQueued = std::max(mostQueued, w.queued);
  }
  // The first window's sets admit their frames, wait for their replies and
  // give back their buffers: eight times the backlog costs the same.
  const double first = windows[0].perSet;
  for (std::size_t k = 1; k < beforeDrops; ++k) EXPECT_LE(windows[k].perSet, 1.5 * first + 2) << table;
  // Past the bound, each drop looks at the queue a few times (to count, to
  // find whole scope shots, to drop) once per quarter of the buffer limit:
  // per set, a few times the frames queued per held buffer, whatever the
  // backlog.
  double dropPhase = 0;
  for (std::size_t k = beforeDrops; k < windows.size(); ++k) dropPhase += windows[k].perSet;
  dropPhase /= static_cast<double>(windows.size() - beforeDrops);
  const double queuedPerBuffer = static_cast<double>(mostQueued) / static_cast<double>(bufferLimit);
  EXPECT_LE(dropPhase, first + 6 * 4 * queuedPerBuffer) << table;
}

}  // namespace
}  // namespace qorvex
#endif
