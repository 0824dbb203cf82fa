#include "support/log_capture.hpp"
#include "support/param_names.hpp"
#include "test_module.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qorvex {
namespace {

using test::ModuleFixture;

bool called(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

TEST(ModuleSubscriptions, DevicePathGoesToTheWorkerAndMakesEntries) {
  ModuleFixture f;
  (*f.leaves)["/dev8/demods/0/sample"] = {"/dev8/demods/0/sample"};
  f.module->execute();
  const int resets = f.module->resets.load();
  f.module->subscribe("/DEV8/demods/0/sample");
  EXPECT_TRUE(called(f.state->calls, "subscribe /dev8/demods/0/sample"));
  EXPECT_TRUE(called(f.state->calls, "listNodes /dev8/demods/0/sample 34"));
  EXPECT_EQ(f.module->resets.load(), resets + 1);
  f.module->stop();
  f.module->join();
  const auto& table = f.module->table();
  ASSERT_EQ(table.count("/dev8/demods/0/sample"), 1u);
  const auto& entry = table.at("/dev8/demods/0/sample");
  EXPECT_EQ(entry.device, "dev8");
  EXPECT_TRUE(entry.user);
  EXPECT_FALSE(entry.internal);
  EXPECT_EQ(entry.signalIds, std::vector<std::uint64_t>{7});
}

TEST(ModuleSubscriptions, WhileFinishedNoReset) {
  ModuleFixture f;
  (*f.leaves)["/dev8/demods/0/sample"] = {"/dev8/demods/0/sample"};
  f.module->subscribe("/dev8/demods/0/sample");
  EXPECT_EQ(f.module->resets.load(), 0);
}

TEST(ModuleSubscriptions, ParameterPathsOnlyMarkParameters) {
  ModuleFixture f;
  test::LogCapture log;
  // "/s*" ends in its wildcard: a parameter expression, not a device tree.
  f.module->unsubscribe("/s*");
  for (const char* p : {"count", "xmapping", "remainingtime", "device", "vector"}) f.module->unsubscribe(p);
  CoreNodeTree tree;
  f.module->read(tree);
  EXPECT_TRUE(tree.empty());
  f.module->subscribe("sweep/start");
  EXPECT_TRUE(log.contains("Module: subscribed to /start"));
  f.module->setDouble("start", 3.0);
  f.module->setInt("count", 3);
  CoreNodeTree after;
  f.module->read(after);
  EXPECT_EQ(after.size(), 1u);
  EXPECT_EQ(after.count("/start"), 1u);
  EXPECT_FALSE(called(f.state->calls, "subscribe /start"));
}

struct RouteCase {
  const char* path;
  bool toWorker;
};
void PrintTo(const RouteCase& c, std::ostream* os) { test::printFields(c, os); }
class SubscriptionRouting : public ::testing::TestWithParam<RouteCase> {};
TEST_P(SubscriptionRouting, ByPathShape) {
  ModuleFixture f(true, "daq");
  f.module->subscribe(GetParam().path);
  const bool sessionCalled =
      std::any_of(f.state->calls.begin(), f.state->calls.end(), [](const auto& c) { return c.rfind("subscribe ", 0) == 0; });
  EXPECT_EQ(sessionCalled, GetParam().toWorker);
}
INSTANTIATE_TEST_SUITE_P(Cases, SubscriptionRouting,
                         ::testing::Values(RouteCase{"/dev8/demods/0/sample", true},
                                           RouteCase{"/*/demods/0/sample", true}, RouteCase{"/sweep/*", false},
                                           RouteCase{"/dev8", false}, RouteCase{"sweep/start", false}),
                         test::CaseName());

TEST(ModuleSubscriptions, UserAndModuleCountApart) {
  ModuleFixture f(false);
  (*f.leaves)["/dev8/demods/0/sample"] = {"/dev8/demods/0/sample"};
  auto& m = *f.module;
  m.subscribeInternally("/dev8/demods/0/sample");
  f.module->serveUserSubscription("/dev8/demods/0/sample", true);
  EXPECT_EQ(m.table().at("/dev8/demods/0/sample").signals.at("").mode, subscription_mode::both);
  f.module->serveUserSubscription("/dev8/demods/0/sample", false);
  ASSERT_EQ(m.table().count("/dev8/demods/0/sample"), 1u);
  EXPECT_EQ(m.table().at("/dev8/demods/0/sample").signals.at("").mode, subscription_mode::internal);
  EXPECT_FALSE(called(f.state->calls, "unsubscribe /dev8/demods/0/sample"));
  m.unsubscribeInternally("/dev8/demods/0/sample");
  EXPECT_EQ(m.table().count("/dev8/demods/0/sample"), 0u);
  EXPECT_TRUE(called(f.state->calls, "unsubscribe /dev8/demods/0/sample"));
}

TEST(ModuleSubscriptions, RejectedLeafIsLoggedWithTheExpression) {
  test::LogCapture log;
  ModuleFixture f(false);
  (*f.leaves)["/dev8/rejected/0/sample"] = {"/dev8/rejected/0/sample"};
  f.module->serveUserSubscription("/dev8/rejected/0/sample.x", true);
  EXPECT_TRUE(log.contains("Subscription to /dev8/rejected/0/sample.x rejected by the module."));
  EXPECT_EQ(f.module->table().count("/dev8/rejected/0/sample"), 1u);
}

TEST(ModuleSubscriptions, UnsubscribeAllClearsAtOnce) {
  ModuleFixture f(false);
  (*f.leaves)["/dev8/demods/*/sample"] = {"/dev8/demods/0/sample", "/dev8/demods/1/sample"};
  f.module->serveUserSubscription("/dev8/demods/*/sample", true);
  EXPECT_EQ(f.module->table().size(), 2u);
  f.module->serveUserSubscription("*", false);
  EXPECT_TRUE(f.module->table().empty());
  ASSERT_EQ(f.module->unsubscribed.size(), 1u);
  EXPECT_EQ(f.module->unsubscribed.front(), "* none user");
}

}  // namespace
}  // namespace qorvex
