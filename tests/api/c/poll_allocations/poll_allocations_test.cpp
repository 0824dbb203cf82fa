// qxAPIPollDataEx on a stream: a C program polls every event of every path
// through it, so an allocation per call would be paid per event. The
// program counts the allocations of its own thread (the simulated server's
// thread is not counted) by replacing the global operator new.
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "api/c/sim_server_connection.hpp"

namespace {
thread_local std::uint64_t allocationsOfThisThread = 0;

void* countedAllocation(std::size_t size) {
  ++allocationsOfThisThread;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace qorvex::test {
namespace {

class PollAllocationsTest : public SimServerConnection<> {
protected:
  static constexpr int kDemods = 8;

  void subscribeDemods() {
    for (int d = 0; d < kDemods; ++d) {
      const std::string base = "/dev2345/demods/" + std::to_string(d) + "/";
      ASSERT_EQ(qxAPISetValueI(conn, (base + "enable").c_str(), 1), QX_SUCCESS);
      ASSERT_EQ(qxAPISetValueD(conn, (base + "rate").c_str(), 2000.0), QX_SUCCESS);
      ASSERT_EQ(qxAPISubscribe(conn, (base + "sample").c_str()), QX_SUCCESS);
    }
    ASSERT_EQ(qxAPISync(conn), QX_SUCCESS);
  }

  // Polls `events` demodulator events (every one the server was made to
  // send); returns the allocations the polling thread made meanwhile.
  std::uint64_t pollDemodEvents(int events) {
    const std::uint64_t before = allocationsOfThisThread;
    for (int polled = 0; polled < events;) {
      EXPECT_EQ(qxAPIPollDataEx(conn, event, 5000), QX_SUCCESS);
      if (event->valueType == 0) {
        ADD_FAILURE() << "the stream stalled after " << polled << " events";
        break;
      }
      if (event->valueType == QX_VALUE_TYPE_DEMOD_SAMPLE) ++polled;
    }
    return allocationsOfThisThread - before;
  }

  QXEvent* event = qxAPIAllocateEventEx();
  ~PollAllocationsTest() override { qxAPIDeallocateEventEx(event); }
};

TEST_F(PollAllocationsTest, StreamEventsArePolledWithoutAnAllocationEach) {
  subscribeDemods();
  // The first events of each path set up what stays: not counted.
  constexpr int kTicks = 20;
  for (int t = 0; t < kTicks; ++t) server->advance(0.012);
  pollDemodEvents(kTicks * kDemods);

  constexpr int kCountedTicks = 400;
  for (int t = 0; t < kCountedTicks; ++t) server->advance(0.012);
  const int events = kCountedTicks * kDemods;
  const std::uint64_t allocations = pollDemodEvents(events);
  RecordProperty("allocations", std::to_string(allocations));
  // The receive queue grows in blocks of a few frames; nothing is allocated per event.
  EXPECT_LT(allocations, static_cast<std::uint64_t>(events / 4))
      << allocations << " allocations for " << events << " events";
}

}  // namespace
}  // namespace qorvex::test
