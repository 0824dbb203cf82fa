// Sweepers created and cleared one after the other on one server: each goes
// completely, with its threads and its connection.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "modules/sweeper/sweeper.hpp"
#include "sim_session_fixture.hpp"

namespace qorvex {
namespace {

std::size_t entries(const char* directory) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++n;
  return n;
}

// One create/use/clear cycle as a script makes it; true when the module object is gone afterwards.
bool cycle(const simserver::SimServer& server, threading::ExceptionCarrier& carrier, const std::string& dir) {
  auto session = test::connectSession(server);
  auto sweeper = Sweeper::makeShared(carrier, *session, dir, "");
  sweeper->start();
  sweeper->setString("device", "dev2345");
  sweeper->subscribe("/dev2345/demods/0/sample");
  std::weak_ptr<Sweeper> watched = sweeper;
  sweeper->stop();
  sweeper->join();
  sweeper.reset();
  session->disconnect();
  return watched.expired();
}

TEST(SweeperLifecycle, CreatedAndClearedSweepersLeaveNoObjectThreadOrDescriptor) {
  auto server = test::startSimServer(0, {simserver::makeDevice("VarnLI", "dev2345")});
  test::TempDir dir;
  threading::ExceptionCarrier carrier{64};
  ASSERT_TRUE(cycle(*server, carrier, dir.str()));  // what is made once per process
  const std::size_t threads = entries("/proc/self/task");
  const std::size_t descriptors = entries("/proc/self/fd");
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(cycle(*server, carrier, dir.str())) << "cycle " << i;
  // The server ends its side of a closed connection on its own time.
  EXPECT_TRUE(test::waitUntil([&] { return entries("/proc/self/task") <= threads; }, std::chrono::seconds(10)))
      << entries("/proc/self/task") << " threads, " << threads << " before";
  EXPECT_TRUE(test::waitUntil([&] { return entries("/proc/self/fd") <= descriptors; }, std::chrono::seconds(10)))
      << entries("/proc/self/fd") << " descriptors, " << descriptors << " before";
}

}  // namespace
}  // namespace qorvex
