#include "modules/sweeper/sweeper_parameters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "modules/sweeper/module_param_builder.hpp"

namespace qorvex {
namespace {

TEST(SweeperParameters, ListingHasEveryParameterInDeclarationOrder) {
  const auto& list = sweeper_nodes::listedParameters();
  ASSERT_EQ(list.size(), 28u);
  EXPECT_EQ(list.front().name, "device");
  EXPECT_EQ(list.front().typeName, "String");
  EXPECT_EQ(list[2].typeName, "Double");
  EXPECT_EQ(list[4].name, "loopcount");
  EXPECT_EQ(list[4].typeName, "Integer (64 bit)");
  EXPECT_EQ(list.back().name, "filtermode");
  for (const auto& p : list) EXPECT_EQ(p.readOnly, p.name == "remainingtime") << p.name;
}

TEST(SweeperParameters, DefaultsAndRanges) {
  using namespace sweeper_nodes;
  EXPECT_EQ(gridnode.defaultValue, "oscs/0/freq");
  EXPECT_TRUE(std::isnan(remainingtime.defaultValue));
  EXPECT_EQ(samplecount.range.lower, 2);
  EXPECT_EQ(samplecount.range.upper, 100000);
  EXPECT_EQ(settlingInaccuracy.range.upper, 0.1);
  EXPECT_EQ(bandwidthcontrol.defaultValue, 2);
  EXPECT_EQ(historylength.defaultValue, 100000);
}

TEST(SweeperParameters, TcToInaccuracyIsTheFirstOrderResidual) {
  EXPECT_DOUBLE_EQ(tcToInaccuracy(5), std::exp(-5.0));
}

class BuilderTest : public ::testing::Test {
protected:
  ModuleParamMap params;
  std::mutex mutex;
  ModuleParamFactory factory{&params, &mutex};
};

TEST_F(BuilderTest, BindingWritesTheDefaultAtOnce) {
  std::uint64_t samples = 0;
  bool endless = true;
  std::string grid;
  double start = 0;
  declareParam(sweeper_nodes::samplecount, factory).bind(&samples);
  declareParam(sweeper_nodes::endless, factory).bind(&endless);
  declareParam(sweeper_nodes::gridnode, factory).bind(&grid);
  declareParam(sweeper_nodes::start, factory).bind(&start).buildAndDrop();
  EXPECT_EQ(samples, 100u);
  EXPECT_FALSE(endless);
  EXPECT_EQ(grid, "oscs/0/freq");
  EXPECT_EQ(start, 1000.0);
  EXPECT_EQ(params.count("/start"), 1u);
}

struct Counter {
  int calls = 0;
  void onChange() { ++calls; }
};

TEST_F(BuilderTest, BoundParametersReactOnlyToRealChanges) {
  Counter counter;
  std::int64_t scan = 0;
  std::shared_ptr<ModuleParamInt> param;
  declareParam(sweeper_nodes::scan, factory).bind(&scan).onChange(&counter, &Counter::onChange).buildAndKeep(param);
  // The sweeper writes its field first; the parameter then follows silently.
  scan = 2;
  param->setInt(2);
  EXPECT_EQ(counter.calls, 0);
  param->setInt(3);
  EXPECT_EQ(counter.calls, 1);
  EXPECT_EQ(scan, 3);
}

TEST_F(BuilderTest, UnboundParametersAlwaysReportAChange) {
  int calls = 0;
  std::shared_ptr<ModuleParamDouble> param;
  declareParam(sweeper_nodes::bandwidth, factory).onChange([&calls] { ++calls; }).buildAndKeep(param);
  EXPECT_EQ(param->getDouble(), 100.0);
  param->setDouble(5);
  param->setDouble(6);
  EXPECT_EQ(calls, 2);
}

TEST_F(BuilderTest, ClampsIntoTheRange) {
  std::shared_ptr<ModuleParamInt> param;
  declareParam(sweeper_nodes::loopcount, factory).buildAndKeep(param);
  param->setInt(0);
  EXPECT_EQ(param->getInt(), 1);
  std::shared_ptr<ModuleParamDouble> inaccuracy;
  declareParam(sweeper_nodes::settlingInaccuracy, factory).buildAndKeep(inaccuracy);
  inaccuracy->setDouble(1);
  EXPECT_EQ(inaccuracy->getDouble(), 0.1);
}

}  // namespace
}  // namespace qorvex
