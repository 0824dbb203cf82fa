#include "threading/exception_carrier.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qorvex::threading {
namespace {

std::exception_ptr numbered(int n) { return std::make_exception_ptr(std::runtime_error(std::to_string(n))); }

std::string messageOf(const std::exception_ptr& p) {
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(ExceptionCarrier, EmptyCarrierPopsNullAndRethrowsNothing) {
  ExceptionCarrier carrier(1024);
  EXPECT_EQ(carrier.pop(), nullptr);
  EXPECT_NO_THROW(carrier.rethrowOldest());
}

TEST(ExceptionCarrier, KeepsTheFirstCapacityEntriesInPushOrder) {
  ExceptionCarrier carrier(1024);
  for (int i = 0; i < 1025; ++i) carrier.handle(numbered(i));
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(messageOf(carrier.pop()), std::to_string(i));
  EXPECT_EQ(carrier.pop(), nullptr);
}

TEST(ExceptionCarrier, RethrowOldestThrowsTheOriginalType) {
  ExceptionCarrier carrier(4);
  carrier.handle(std::make_exception_ptr(std::out_of_range("first")));
  carrier.handle(numbered(2));
  EXPECT_THROW(carrier.rethrowOldest(), std::out_of_range);
  EXPECT_THROW(carrier.rethrowOldest(), std::runtime_error);
  EXPECT_NO_THROW(carrier.rethrowOldest());
}

TEST(ExceptionCarrier, CloseDropsPushesButKeepsStoredOnes) {
  ExceptionCarrier carrier(8);
  carrier.handle(numbered(1));
  carrier.handle(numbered(2));
  carrier.close();
  carrier.handle(numbered(3));
  EXPECT_EQ(messageOf(carrier.pop()), "1");
  EXPECT_EQ(messageOf(carrier.pop()), "2");
  EXPECT_EQ(carrier.pop(), nullptr);
}

TEST(ExceptionCarrier, ClearEmptiesAndReopens) {
  ExceptionCarrier carrier(8);
  carrier.handle(numbered(1));
  carrier.close();
  carrier.clear();
  EXPECT_EQ(carrier.pop(), nullptr);
  carrier.handle(numbered(2));
  EXPECT_EQ(messageOf(carrier.pop()), "2");
}

TEST(ExceptionCarrier, ReopenAcceptsPushesAndKeepsStoredOnes) {
  ExceptionCarrier carrier(8);
  carrier.handle(numbered(1));
  carrier.close();
  carrier.handle(numbered(2));
  carrier.reopen();
  carrier.handle(numbered(3));
  EXPECT_EQ(messageOf(carrier.pop()), "1");
  EXPECT_EQ(messageOf(carrier.pop()), "3");
  EXPECT_EQ(carrier.pop(), nullptr);
}

TEST(ExceptionCarrier, ZeroCapacityAcceptsNothing) {
  ExceptionCarrier carrier(0);
  carrier.handle(numbered(1));
  EXPECT_EQ(carrier.pop(), nullptr);
}

TEST(ExceptionCarrier, ConcurrentProducersLoseNothingBelowCapacity) {
  ExceptionCarrier carrier(1000);
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([&carrier, t] {
      for (int i = 0; i < 100; ++i) carrier.handle(numbered(t * 100 + i));
    });
  int popped = 0;
  for (int i = 0; i < 50; ++i)
    if (carrier.pop()) ++popped;  // pops race with the pushes
  for (auto& p : producers) p.join();
  while (carrier.pop()) ++popped;
  EXPECT_EQ(popped, 400);
}

}  // namespace
}  // namespace qorvex::threading
