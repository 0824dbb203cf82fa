// Several user threads on one module at once: the API lock serialises them,
// sets reach the worker in order, and requests are served. Meant to run
// under the thread sanitizer as well.
#include "test_module.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace qorvex {
namespace {

using test::ModuleFixture;

TEST(ModuleConcurrency, SetsGetsReadsAndRequestsFromManyThreads) {
  ModuleFixture f;
  constexpr int threads = 4;
  constexpr int rounds = 60;
  std::vector<std::thread> users;
  for (int t = 0; t < threads; ++t) {
    users.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        f.module->setInt("count", t * 100 + i % 100);
        f.module->setDouble("start", i);
        const auto count = f.module->getInt("count");
        EXPECT_GE(count, 0);
        EXPECT_LE(count, 1000);
        CoreNodeTree tree;
        f.module->read(tree);
        if (i % 10 == 0) {
          f.module->execute();
          f.module->finish();
        }
        (void)f.module->listNodes("*", 0);
      }
    });
  }
  for (auto& u : users) u.join();
  // The last set of each thread was applied in order: the value is one of them.
  const auto last = f.module->getInt("count");
  EXPECT_EQ(last % 100, (rounds - 1) % 100);
  EXPECT_TRUE(f.module->finished());
}

TEST(ModuleConcurrency, SetQueueKeepsTheOrderOfOneCaller) {
  ModuleFixture f;
  std::vector<std::int64_t> seen;
  std::thread other([&] {
    for (int i = 0; i < 200; ++i) f.module->setDouble("start", -i);
  });
  for (int i = 0; i <= 200; ++i) f.module->setInt("count", i);
  other.join();
  EXPECT_EQ(f.module->getInt("count"), 200);
  EXPECT_EQ(f.module->getDouble("start"), -199.0);
}

TEST(ModuleConcurrency, SubscriptionsWhileSetting) {
  ModuleFixture f;
  (*f.leaves)["/dev8/demods/0/sample"] = {"/dev8/demods/0/sample"};
  std::thread setter([&] {
    for (int i = 0; i < 100; ++i) f.module->setInt("count", i);
  });
  for (int i = 0; i < 20; ++i) {
    f.module->subscribe("/dev8/demods/0/sample");
    f.module->unsubscribe("/dev8/demods/0/sample");
  }
  setter.join();
  EXPECT_EQ(f.module->getInt("count"), 99);
}

TEST(ModuleConcurrency, StopWhileUsersCall) {
  ModuleFixture f;
  std::atomic<bool> go{true};
  std::thread user([&] {
    while (go.load()) {
      try {
        f.module->setInt("count", 1);
        f.module->execute();
        (void)f.module->getInt("count");
      } catch (const QXException&) {
        // Calls racing a stop may time out or fail; they must not hang or crash.
      }
      if (f.module->isStopped()) break;
    }
  });
  f.module->stop();
  go = false;
  user.join();
  SUCCEED();
}

}  // namespace
}  // namespace qorvex
