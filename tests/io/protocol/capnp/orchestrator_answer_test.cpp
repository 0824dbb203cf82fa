// The orchestrator's answers read with the orchestrator connection's limits,
// against the simulated orchestrator.
#if __has_include("simserver/capnp_orchestrator.hpp")
#include "io/protocol/capnp/common/banners.hpp"
#include "io/protocol/capnp/orchestrator/kernel_descriptor.hpp"
#include "simserver/capnp_orchestrator.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/kj/rpc_client.hpp"

#include <gtest/gtest.h>
#include <kj/async-io.h>

namespace qorvex {
namespace {

class OrchestratorAnswer : public ::testing::Test {
protected:
  ~OrchestratorAnswer() noexcept override {}

  void SetUp() override {
    simserver::KernelEntry kernel;
    kernel.port = 8100;
    kernel.uid[0] = 7;
    orchestrator = std::make_unique<simserver::CapnpOrchestrator>(
        std::map<std::string, simserver::KernelEntry>{{"DEV4567", kernel}}, kernel);
    client = timer()
                 .timeoutAfter(5 * kj::SECONDS,
                               kj_asio::RpcClient::launch(io.provider->getNetwork(), "127.0.0.1", orchestrator->port(),
                                                          orchestratorReaderOptions(), kBannerLength))
                 .wait(io.waitScope);
  }
  void TearDown() override { client.reset(); }

  kj::Timer& timer() { return io.provider->getTimer(); }
  // The kernel named for the device, or what failed.
  KernelDescriptor kernelFor(const std::string& device) {
    auto orchestratorClient = client->bootstrap().castAs<qorvex_capnp::Orchestrator>();
    auto request = orchestratorClient.getKernelInfoRequest();
    request.initDevice().setDeviceId(device);
    request.initDevConnSettings().setInterface(toCapnpDeviceInterface(2));
    auto response = timer().timeoutAfter(5 * kj::SECONDS, request.send()).wait(io.waitScope);
    auto result = response.getResult();
    if (result.isErr()) throw ApiServerException(static_cast<int>(result.getErr().getCode()), "");
    return fromCapnp(result.getOk());
  }

  kj::AsyncIoContext io = kj::setupAsyncIo();
  std::unique_ptr<simserver::CapnpOrchestrator> orchestrator;
  std::unique_ptr<kj_asio::RpcClient> client;
};

TEST_F(OrchestratorAnswer, NamesTheKernelOfAKnownDeviceAndRefusesOthers) {
  const KernelDescriptor kernel = kernelFor("DEV4567");
  EXPECT_EQ(kernel.host, "127.0.0.1");
  EXPECT_EQ(kernel.port, 8100);
  EXPECT_EQ(kernel.protocol, WireProtocol::capnp);
  EXPECT_EQ(kernel.uid.data[0], 7);
  EXPECT_THROW(kernelFor("DEV1"), ApiServerException);
}

TEST_F(OrchestratorAnswer, AnAnswerAboveEightMebiWordsFailsTheCall) {
  simserver::OrchestratorFaults faults;
  faults.oversizedHostBytes = 8 * 8388608 + 64;
  orchestrator->setFaults(faults);
  EXPECT_THROW(kernelFor("DEV4567"), kj::Exception);
}

}  // namespace
}  // namespace qorvex
#endif
