// The capability into which a kernel streams the values of one subscription.
#include "io/protocol/session/capnp/client/subscription_server.hpp"

#include "support/param_names.hpp"

#include <capnp/message.h>
#include <gtest/gtest.h>
#include <kj/async-io.h>

#include <string>
#include <vector>

namespace qorvex {
namespace {

class RecordingSink final : public Sink<AnnotatedValueReader> {
public:
  void push(const AnnotatedValueReader& value) override { timestamps.push_back(value.getMetadata().getTimestamp()); }
  std::vector<std::uint64_t> timestamps;
};

struct EndCase {
  std::string name;
  bool fulfilled;  // false: the lifetime breaks (a subscribe that failed)
};
void PrintTo(const EndCase& c, std::ostream* os) { test::printFields(c, os); }

class SubscriptionEnd : public ::testing::TestWithParam<EndCase> {
protected:
  ~SubscriptionEnd() noexcept override {}

  // Sends one batch of `count` values; the call's failure, if any.
  std::string send(qorvex_capnp::StreamingHandle::Client& handle, unsigned count) {
    auto request = handle.sendValuesRequest();
    auto values = request.initValues(count);
    for (unsigned i = 0; i < count; ++i) values[i].initMetadata().setTimestamp(i);
    try {
      io.provider->getTimer().timeoutAfter(5 * kj::SECONDS, request.send()).wait(io.waitScope);
    } catch (const kj::Exception& e) {
      EXPECT_EQ(e.getType(), kj::Exception::Type::DISCONNECTED);
      return e.getDescription().cStr();
    }
    return "";
  }
  kj::AsyncIoContext io = kj::setupAsyncIo();
};

TEST_P(SubscriptionEnd, BatchesAfterTheEndAreRefusedAndReachNoSink) {
  RecordingSink sink;
  auto end = kj::newPromiseAndFulfiller<void>();
  qorvex_capnp::StreamingHandle::Client handle =
      kj::heap<SubscriptionServer>("/dev1/demods/0/sample", sink, kj::mv(end.promise));
  EXPECT_EQ(send(handle, 1000), "");
  ASSERT_EQ(sink.timestamps.size(), 1000u);
  EXPECT_EQ(sink.timestamps[999], 999u);
  if (GetParam().fulfilled) {
    end.fulfiller->fulfill();
  } else {
    end.fulfiller = nullptr;
  }
  EXPECT_EQ(send(handle, 3), "Client requested to unsubscribe from node /dev1/demods/0/sample");
  EXPECT_EQ(sink.timestamps.size(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Lifetimes, SubscriptionEnd,
                         ::testing::Values(EndCase{"fulfilled", true}, EndCase{"broken", false}), test::CaseName());

TEST(SubscriptionLifetime, DestroyingItEndsTheSubscription) {
  kj::AsyncIoContext io = kj::setupAsyncIo();
  auto end = kj::newPromiseAndFulfiller<void>();
  bool ended = false;
  auto watched = end.promise.then([&] { ended = true; }).eagerlyEvaluate(nullptr);
  { SubscriptionLifetime lifetime(kj::mv(end.fulfiller)); }
  io.provider->getTimer().timeoutAfter(5 * kj::SECONDS, kj::mv(watched)).wait(io.waitScope);
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace qorvex
