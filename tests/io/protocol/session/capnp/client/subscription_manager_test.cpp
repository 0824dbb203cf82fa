// The subscription manager when an answer comes after the manager is gone, as
// when a disconnect overtakes a background subscribe: the answer reaches
// neither the manager nor the connection, and a granted lifetime ends.
#include "io/protocol/session/capnp/client/subscription_manager.hpp"

#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kj/async.h>

#include <memory>
#include <string>
#include <vector>

namespace qorvex {
namespace {

using ::testing::_;
using utils::ts::ExceptionOr;
using Paths = std::vector<std::string>;
template <typename T>
using Hopefully = kj_asio::Hopefully<T>;

class MockConnection final : public AsyncCapnpConnection {
public:
  MOCK_METHOD(Hopefully<Paths>, listNodes, (const std::string&, std::uint32_t), (override));
  MOCK_METHOD(Hopefully<std::string>, listNodesJson, (const std::string&, std::uint32_t), (override));
  MOCK_METHOD(Hopefully<GetValuesResponse>, get, (const std::string&), (override));
  MOCK_METHOD(Hopefully<LazyNodeEvents>, getNodes, (const std::string&, std::uint32_t), (override));
  MOCK_METHOD(Hopefully<GetValuesResponse>, getNodesRaw, (const std::string&, std::uint32_t), (override));
  MOCK_METHOD(Hopefully<Paths>, setString, (const std::string&, const std::string&, SetValueMode), (override));
  MOCK_METHOD(Hopefully<Paths>, setInt, (const std::string&, std::int64_t, SetValueMode), (override));
  MOCK_METHOD(Hopefully<Paths>, setDouble, (const std::string&, double, SetValueMode), (override));
  MOCK_METHOD(Hopefully<Paths>, setComplex, (const std::string&, std::complex<double>, SetValueMode), (override));
  MOCK_METHOD(Hopefully<Paths>, setBytes, (const std::string&, const std::vector<std::uint8_t>&, SetValueMode),
              (override));
  MOCK_METHOD(Hopefully<Paths>, setVector,
              (const std::string&, const void*, std::uint32_t, std::uint64_t, SetValueMode), (override));
  MOCK_METHOD(Hopefully<bool>, hasTransactionSupport, (), (override));
  MOCK_METHOD(Hopefully<void>, beginTransaction, (), (override));
  MOCK_METHOD(Hopefully<void>, endTransaction, (), (override));
  MOCK_METHOD(Hopefully<SubscriptionLifetime>, subscribe, (const std::string&, Sink<AnnotatedValueReader>&),
              (override));
  MOCK_METHOD(Hopefully<void>, unsubscribe, (const std::vector<std::string>&), (override));
  MOCK_METHOD(kj::Promise<void>, waitForPendingSets, (), (override));
  MOCK_METHOD(Hopefully<void>, disconnectDevice, (), (override));
};

class NullSink final : public Sink<AnnotatedValueReader> {
public:
  void push(const AnnotatedValueReader&) override {}
};

enum class Stage { listing, subscribe, unsubscribeListing };

struct LateCase {
  std::string name;
  Stage stage;
};
void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class CapnpLateAnswer : public ::testing::TestWithParam<LateCase> {
protected:
  ~CapnpLateAnswer() noexcept override {}

  kj::EventLoop loop;
  kj::WaitScope waitScope{loop};
  MockConnection connection;
  NullSink sink;
  std::unique_ptr<SubscriptionManager> manager = std::make_unique<SubscriptionManager>(connection, sink);
};

TEST_P(CapnpLateAnswer, ReachesNeitherTheGoneManagerNorItsConnection) {
  const Stage stage = GetParam().stage;
  const NodePath path("/dev1/demods/0/sample");
  auto listing = kj::newPromiseAndFulfiller<ExceptionOr<Paths>>();
  auto subscribed = kj::newPromiseAndFulfiller<ExceptionOr<SubscriptionLifetime>>();
  auto streamEnd = kj::newPromiseAndFulfiller<void>();

  EXPECT_CALL(connection, listNodes(path.str(), _)).WillOnce([&](const std::string&, std::uint32_t) {
    return kj::mv(listing.promise);
  });
  if (stage == Stage::subscribe) {
    EXPECT_CALL(connection, subscribe(path.str(), _)).WillOnce([&](auto&&...) { return kj::mv(subscribed.promise); });
  } else {
    EXPECT_CALL(connection, subscribe(_, _)).Times(0);
  }
  EXPECT_CALL(connection, unsubscribe(_)).Times(0);

  Hopefully<void> pending = nullptr;
  if (stage == Stage::unsubscribeListing) {
    pending = manager->unsubscribe(path).then([](ExceptionOr<Paths>&& r) {
      return r.hasValue() ? ExceptionOr<void>() : ExceptionOr<void>::fromException(r.exception());
    });
  } else {
    pending = manager->subscribe(path);
  }
  if (stage == Stage::subscribe) {
    listing.fulfiller->fulfill(ExceptionOr<Paths>::fromValue(Paths{path.str()}));
    waitScope.poll();
  }

  manager.reset();
  if (stage == Stage::subscribe) {
    subscribed.fulfiller->fulfill(
        ExceptionOr<SubscriptionLifetime>::fromValue(SubscriptionLifetime(kj::mv(streamEnd.fulfiller))));
  } else {
    listing.fulfiller->fulfill(ExceptionOr<Paths>::fromValue(Paths{path.str()}));
  }

  ASSERT_TRUE(pending.poll(waitScope));
  ExceptionOr<void> result = pending.wait(waitScope);
  EXPECT_THROW(result.unwrap(), ApiConnectionException);
  if (stage == Stage::subscribe) {
    EXPECT_TRUE(streamEnd.promise.poll(waitScope));  // the stream ended with it
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, CapnpLateAnswer,
                         ::testing::Values(LateCase{"listing", Stage::listing},
                                           LateCase{"subscribe", Stage::subscribe},
                                           LateCase{"unsubscribeListing", Stage::unsubscribeListing}),
                         test::CaseName());

}  // namespace
}  // namespace qorvex
