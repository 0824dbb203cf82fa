#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qorvex::awg {
namespace {

TEST(CompilerCountersTest, LabelsAndRegistersRestartAtReset) {
  resetCompileCounters();
  EXPECT_EQ(makeUniqueLabel(""), "label0");
  EXPECT_EQ(makeUniqueLabel("start"), "start1");
  EXPECT_EQ(nextRegisterId(), 1);
  EXPECT_EQ(nextRegisterId(), 2);
  resetCompileCounters();
  EXPECT_EQ(makeUniqueLabel(nullptr, "loop"), "loop0");
  EXPECT_EQ(nextRegisterId(), 1);
}

TEST(CompilerCountersTest, RandomEngineIsReseededWithTheDefaultSeed) {
  resetCompileCounters();
  const auto first = sequencerRandomEngine()();
  resetCompileCounters();
  EXPECT_EQ(sequencerRandomEngine()(), first);
  EXPECT_EQ(first, std::mt19937_64(5489u)());
}

TEST(CompilerCountersTest, EachThreadKeepsItsOwnCounters) {
  std::vector<std::vector<std::int32_t>> seen(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([t, &seen] {
      resetCompileCounters();
      for (int i = 0; i < 10000; ++i) seen[t].push_back(nextRegisterId());
    });
  for (auto& th : threads) th.join();
  for (const auto& s : seen)
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(s[i], i + 1);
}

}  // namespace
}  // namespace qorvex::awg
