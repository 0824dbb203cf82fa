#include "modules/quantum-analyzer/iq_transform.hpp"
#include "quantum_analyzer_fixture.hpp"
#include "support/exception_text.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace qorvex::test {
namespace {

using QuantumAnalyzerTest = QuantumAnalyzerFixture;

std::size_t entriesOf(const std::shared_ptr<ResultNode>& node) { return node ? node->chunkCount() : 0; }

TEST_F(QuantumAnalyzerTest, AppliesTheTransformToTheNewestVector) {
  qa->setDouble("shifti", 1.0);
  qa->setDouble("rotation", 30.0);
  qa->setDouble("scalingi", 2.0);
  qa->setDouble("scalingq", -0.5);
  start({qaPath});
  const Complexes raw = {{1, 1}, {0, -2}, {3.5, 0.25}};
  const auto ts = publish(qaPath, raw);
  const auto node = resultsOf(read(), qaPath);
  ASSERT_EQ(entriesOf(node), 1u);
  const auto& entry = node->lastDataChunk();
  ASSERT_EQ(entry.data.size(), 1u);
  EXPECT_EQ(entry.data[0].timestamp, ts);
  EXPECT_EQ(entry.data[0].elementType, 8u);
  const IqTransform t{1, 0, 30, 2, -0.5};
  const auto got = complexesOf(entry.data[0]);
  ASSERT_EQ(got.size(), raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(got[i], t.apply(raw[i])) << i;
  EXPECT_FALSE(entry.header->isFinished());
}

TEST_F(QuantumAnalyzerTest, KeepsDoubleVectorsAsReceived) {
  qa->setDouble("rotation", 45.0);
  qa->setDouble("shiftq", 3.0);
  start({qaPath});
  const std::vector<double> raw = {1.0, -2.0, 0.5};
  publish(qaPath, raw);
  const auto node = resultsOf(read(), qaPath);
  ASSERT_EQ(entriesOf(node), 1u);
  const auto& v = node->lastDataChunk().data.at(0);
  EXPECT_EQ(v.elementType, 5u);
  ASSERT_TRUE(v.data());
  std::vector<double> got(v.data()->size() / sizeof(double));
  std::memcpy(got.data(), v.data()->data(), v.data()->size());
  EXPECT_EQ(got, raw);
}

TEST_F(QuantumAnalyzerTest, TakesResultLoggerVectors) {
  start({loggerPath});
  const Complexes raw = {{0.5, -0.5}};
  publish(loggerPath, raw);
  const auto node = resultsOf(read(), loggerPath);
  ASSERT_EQ(entriesOf(node), 1u);
  EXPECT_EQ(complexesOf(node->lastDataChunk().data.at(0)), raw);
}

TEST_F(QuantumAnalyzerTest, ATransformChangeRetransformsIntoTheCurrentEntry) {
  start({qaPath});
  publish(qaPath, Complexes{{1, 0}});
  qa->setDouble("rotation", 90.0);
  auto node = resultsOf(read(), qaPath);
  ASSERT_EQ(entriesOf(node), 1u);
  const auto& current = node->lastDataChunk().data;
  ASSERT_EQ(current.size(), 2u);
  EXPECT_EQ(complexesOf(current[0]), (Complexes{{1, 0}}));
  EXPECT_EQ(complexesOf(current[1]), (Complexes{{6.123233995736766e-17, 1}}));
  publish(qaPath, Complexes{{0, 1}});
  // The first entry was current at the last read, so it comes again, now finished.
  node = resultsOf(read(), qaPath);
  ASSERT_EQ(entriesOf(node), 2u);
  EXPECT_TRUE(node->chunkHeader(0)->isFinished());
  EXPECT_EQ(complexesOf(node->lastDataChunk().data.at(0)), (Complexes{{-1, 6.123233995736766e-17}}));
}

TEST_F(QuantumAnalyzerTest, ReadsWhileRunningHandOverFinishedEntries) {
  start({qaPath, qaPath2});
  for (double k = 1; k <= 3; ++k) publish(qaPath, Complexes{{k, 0}});
  publish(qaPath2, Complexes{{0, 9}});
  auto tree = read();
  auto node = resultsOf(tree, qaPath);
  ASSERT_EQ(entriesOf(node), 3u);
  EXPECT_TRUE(node->chunkHeader(0)->isFinished());
  EXPECT_TRUE(node->chunkHeader(1)->isFinished());
  EXPECT_FALSE(node->chunkHeader(2)->isFinished());
  EXPECT_EQ(entriesOf(resultsOf(tree, qaPath2)), 1u);
  // Only the current entry stays with the module.
  node = resultsOf(read(), qaPath);
  ASSERT_EQ(entriesOf(node), 1u);
  EXPECT_EQ(complexesOf(node->lastDataChunk().data.at(0)), (Complexes{{3, 0}}));
}

TEST_F(QuantumAnalyzerTest, AReadWhileFinishedTakesTheWholeHistory) {
  start({qaPath});
  for (double k = 1; k <= 2; ++k) publish(qaPath, Complexes{{k, k}});
  qa->finish();
  EXPECT_EQ(entriesOf(resultsOf(read(), qaPath)), 2u);
  EXPECT_EQ(entriesOf(resultsOf(read(), qaPath)), 0u);
}

TEST_F(QuantumAnalyzerTest, ALaggingDeviceClockStillDelivers) {
  start({qaPath, laggingPath});
  const auto ahead = publish(qaPath, Complexes{{1, 0}});
  const auto behind = publish(laggingPath, Complexes{{2, 0}});
  ASSERT_LT(behind, ahead);
  publish(laggingPath, Complexes{{3, 0}});
  const auto tree = read();
  const auto lagging = resultsOf(tree, laggingPath);
  ASSERT_EQ(entriesOf(lagging), 2u);
  EXPECT_EQ(complexesOf(lagging->lastDataChunk().data.at(0)), (Complexes{{3, 0}}));
  EXPECT_EQ(entriesOf(resultsOf(tree, qaPath)), 1u);
  // hasUpdate follows the newest timestamp of all paths.
  std::uint64_t seen = 0;
  EXPECT_TRUE(qa->hasUpdate(seen));
  EXPECT_EQ(seen, ahead);
}

TEST_F(QuantumAnalyzerTest, ARestartedDeviceClockStillDelivers) {
  start({qaPath});
  const auto before = publish(qaPath, Complexes{{1, 0}});
  server->withModel([](simserver::ServerModel& m) { m.resultClocks["dev9001"].startNs = m.timeNs(); });
  const auto after = publish(qaPath, Complexes{{2, 0}});
  ASSERT_LT(after, before);
  const auto node = resultsOf(read(), qaPath);
  ASSERT_EQ(entriesOf(node), 2u);
  EXPECT_EQ(complexesOf(node->lastDataChunk().data.at(0)), (Complexes{{2, 0}}));
}

TEST_F(QuantumAnalyzerTest, TheHistoryKeepsAtMostHistorylengthEntries) {
  qa->setInt("historylength", 3);
  start({qaPath});
  for (double k = 1; k <= 6; ++k) publish(qaPath, Complexes{{k, 0}});
  qa->finish();
  const auto node = resultsOf(read(), qaPath);
  ASSERT_EQ(entriesOf(node), 3u);
  // The oldest went first.
  EXPECT_EQ(complexesOf(node->chunks.front()->data.at(0)), (Complexes{{4, 0}}));
}

TEST_F(QuantumAnalyzerTest, ANonPositiveHistorylengthKeepsOneEntry) {
  qa->setInt("historylength", -5);
  start({qaPath});
  for (double k = 1; k <= 3; ++k) publish(qaPath, Complexes{{k, 0}});
  const auto node = resultsOf(read(), qaPath);
  ASSERT_EQ(entriesOf(node), 1u);
  EXPECT_EQ(complexesOf(node->lastDataChunk().data.at(0)), (Complexes{{3, 0}}));
}

TEST_F(QuantumAnalyzerTest, ClearhistoryEmptiesTheHistoryAndReturnsToZero) {
  start({qaPath});
  for (double k = 1; k <= 2; ++k) publish(qaPath, Complexes{{k, 0}});
  qa->setInt("clearhistory", 1);
  EXPECT_EQ(entriesOf(resultsOf(read(), qaPath)), 0u);
  EXPECT_EQ(qa->getInt("clearhistory"), 0);
}

TEST_F(QuantumAnalyzerTest, AReadThatTimesOutLosesNothing) {
  std::atomic<bool> entered{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> hold{false};
  std::atomic<int> steps{0};
  // However the test ends, the worker is released and drops the hook before the locals go.
  struct Unhook {
    std::function<void()> run;
    ~Unhook() { run(); }
  } unhook{[&] {
    try {
      release.set_value();
    } catch (const std::future_error&) {
    }
    qa->setStepHook(nullptr);
  }};
  // The worker stops in its next step until released.
  qa->setStepHook([&] {
    ++steps;
    if (!hold.exchange(false)) return;
    entered = true;
    released.wait_for(std::chrono::seconds(20));
  });
  start({qaPath});
  for (double k = 1; k <= 3; ++k) publish(qaPath, Complexes{{k, 0}});
  hold = true;
  ASSERT_TRUE(waitFor([&] { return entered.load(); }));
  qa->setReadTimeout(std::chrono::milliseconds(50));
  CoreNodeTree abandoned;
  EXPECT_EQ(messageOf([&] { qa->read(abandoned); }), "Timeout during read in quantumAnalyzerModule module.");
  release.set_value();
  // The worker runs whole steps before the next read: a request left posted would be served now.
  const int stepsAtRelease = steps.load();
  ASSERT_TRUE(waitFor([&] { return steps.load() > stepsAtRelease + 1; }));
  qa->setReadTimeout(std::chrono::seconds(20));
  const auto node = resultsOf(read(), qaPath);
  EXPECT_EQ(entriesOf(node), 3u);
  EXPECT_TRUE(abandoned.empty());
}

TEST_F(QuantumAnalyzerTest, HasUpdateAndReadsRaceTheWorkerSafely) {
  qa->setInt("historylength", 100);
  start({qaPath});
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> entries{0};
  std::thread reader([&] {
    std::uint64_t seen = 0;
    while (!done.load()) {
      qa->hasUpdate(seen);
      CoreNodeTree tree;
      qa->read(tree);
      if (const auto node = resultsOf(tree, qaPath)) {
        for (const auto& chunk : node->chunks)
          if (chunk->header->isFinished()) entries += 1;
      }
    }
  });
  for (double k = 1; k <= 20; ++k) publish(qaPath, Complexes{{k, 0}});
  done = true;
  reader.join();
  qa->finish();
  // Every entry reached a reader exactly once as finished, or stays with the module.
  const auto rest = resultsOf(read(), qaPath);
  EXPECT_EQ(entries.load() + entriesOf(rest), 20u);
}

}  // namespace
}  // namespace qorvex::test
