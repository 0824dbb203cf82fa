// The Cap'n Proto kernel answers on its own loop thread with the model under
// the server's lock: its sets reach binmsg subscribers, whose connections the
// I/O thread serves at the same time.
#include <capnp/rpc-twoparty.h>
#include <kj/async-io.h>

#include <array>

#include "qorvex/session/session_protocol.capnp.h"
#include "server_fixture.hpp"
#include "simserver/capnp_kernel.hpp"
#include "support/param_names.hpp"

namespace qorvex::simserver::test {
namespace {

constexpr const char* kRate = "/dev2345/demods/0/rate";

struct KernelClient {
  explicit KernelClient(std::uint16_t port)
      : io(kj::setupAsyncIo()),
        stream(within(io.provider->getNetwork().parseAddress("127.0.0.1", port).then(
            [](kj::Own<kj::NetworkAddress>&& address) { return address->connect().attach(kj::mv(address)); }))) {
    std::array<char, 256> banner{};
    within(stream->read(banner.data(), banner.size()));
    client = kj::heap<capnp::TwoPartyClient>(*stream);
    session = client->bootstrap().castAs<qorvex_capnp::Session>();
  }
  ~KernelClient() {
    session = nullptr;
    client = nullptr;
  }

  // Waits at most a generous while: a kernel that never answers fails the test.
  template <typename T>
  T within(kj::Promise<T> promise) {
    return promise
        .exclusiveJoin(io.provider->getTimer().afterDelay(10 * kj::SECONDS).then([]() -> T {
          kj::throwFatalException(KJ_EXCEPTION(FAILED, "no answer from the kernel"));
        }))
        .wait(io.waitScope);
  }

  bool setDouble(const std::string& path, double value) {
    auto request = session.setValueRequest();
    request.setPath(path);
    request.initValue().setDouble(value);
    request.setMode(qorvex_capnp::Mode::SYNC);
    auto response = within(request.send());
    return response.getResult().isOk();
  }
  double getDouble(const std::string& path) {
    auto request = session.getValuesRequest();
    request.initPaths(1).set(0, path);
    auto response = within(request.send());
    return response.getResult()[0].getOk().getValue().getDouble();
  }

  std::vector<std::string> listNodes(const std::string& expression, std::uint32_t flags) {
    auto request = session.listNodesRequest();
    request.setPathExpression(expression);
    request.setFlags(flags);
    request.initClient(16);
    auto response = within(request.send());
    std::vector<std::string> names;
    for (auto name : response.getPaths()) names.emplace_back(name.cStr());
    return names;
  }

  kj::AsyncIoContext io;
  kj::Own<kj::AsyncIoStream> stream;
  kj::Own<capnp::TwoPartyClient> client;
  qorvex_capnp::Session::Client session{nullptr};
};

TEST_F(ServerTest, KernelSetsReachBinmsgSubscribersWhileTheIoThreadServesThem) {
  CapnpKernel kernel(*server, KernelOptions{});
  auto c = connect();
  c->send(11, 1, Body().str(kRate));
  c->expect(12, 1);
  KernelClient k(kernel.port());
  for (std::uint16_t i = 0; i < 50; ++i) {
    const double rate = i % 2 ? 100e3 : 200e3;
    ASSERT_TRUE(k.setDouble(kRate, rate));
    // The kernel's set queued the change on the binmsg connection from its own
    // thread; the I/O thread answers the ping on the same connection.
    c->send(26, static_cast<std::uint16_t>(i + 2));
    auto f = c->readFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->path(), kRate);
    c->expect(27, static_cast<std::uint16_t>(i + 2));
    EXPECT_DOUBLE_EQ(k.getDouble(kRate), i % 2 ? 1.8e9 / 18000 : 1.8e9 / 9000);
  }
}

// The kernel lists a plain leaf without walking the tree; every listing must
// still name what the tree's own walk of all nodes names.
struct ListingCase {
  std::string name;
  std::string expression;
  std::uint32_t flags;
  bool names = true;  // the listing names something
};
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class KernelListing : public ServerTest, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(KernelListing, NamesWhatTheWholeTreeNames) {
  const auto& c = GetParam();
  KernelOptions options;
  options.devices = {"dev2345"};
  CapnpKernel kernel(*server, options);
  KernelClient k(kernel.port());
  const std::string absolute = c.expression.front() == '/' ? c.expression : "/dev2345/" + c.expression;
  std::vector<std::string> walked;
  server->withModel([&](ServerModel& model) {
    // The kernel lists streams as nodes one can get.
    walked = model.tree().list(absolute, c.flags & ~std::uint32_t{listflag::getOnly},
                               [](const std::string&) { return false; });
  });
  EXPECT_EQ(k.listNodes(c.expression, c.flags), walked);
  EXPECT_EQ(!walked.empty(), c.names);
}

constexpr std::uint32_t kSetListing = listflag::settingsOnly | listflag::absolute | listflag::leavesOnly;

INSTANTIATE_TEST_SUITE_P(
    Expressions, KernelListing,
    ::testing::Values(ListingCase{"settableLeaf", kRate, kSetListing},
                      ListingCase{"leafRelativeNames", kRate, 0},
                      ListingCase{"upperCaseTrailingSlash", "/DEV2345/Demods/0/Rate/", kSetListing},
                      ListingCase{"pathWithoutDevice", "demods/0/rate", kSetListing},
                      ListingCase{"streamAsGettable", "/dev2345/demods/0/sample", listflag::getOnly | listflag::absolute},
                      ListingCase{"notSettableStream", "/dev2345/demods/0/sample", kSetListing, false},
                      ListingCase{"branch", "/dev2345/demods/0", kSetListing},
                      ListingCase{"branchChildren", "/dev2345/demods", 0},
                      ListingCase{"wildcard", "/dev2345/demods/*/rate", kSetListing},
                      ListingCase{"missingLeaf", "/dev2345/demods/0/nosuch", kSetListing, false},
                      ListingCase{"commaList", "/dev2345/demods/0/rate,/dev2345/demods/1/rate", kSetListing}),
    qorvex::test::CaseName());

}  // namespace
}  // namespace qorvex::simserver::test
