#pragma once
// The quantum analyser module on a simulated server with two quantum
// analysers (dev9001, and dev9002 whose result clock lags by 10 s) and a
// Brisk lock-in with a result logger (dev4567). The server's clock stands
// still; publishing a result moves it on by a millisecond first.
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "modules/factory/core_module_factory.hpp"
#include "modules/factory/core_module_type.hpp"
#include "modules/quantum-analyzer/quantum_analyzer_module.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "simserver/result_vectors.hpp"
#include "simserver/server_model.hpp"
#include "simserver/sim_server.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "threading/exception_carrier.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qorvex::test {

inline const std::string qaPath = "/dev9001/qas/0/result/data/0/wave";
inline const std::string qaPath2 = "/dev9001/qas/0/result/data/1/wave";
inline const std::string laggingPath = "/dev9002/qas/0/result/data/0/wave";
inline const std::string loggerPath = "/dev4567/qachannels/0/readout/result/data/0/wave";

using Complexes = std::vector<std::complex<double>>;
using ResultNode = qxData<CoreVectorData>;

inline Complexes complexesOf(const CoreVectorData& v) {
  Complexes out(v.data() ? v.data()->size() / sizeof(std::complex<double>) : 0);
  if (!out.empty()) std::memcpy(out.data(), v.data()->data(), out.size() * sizeof(std::complex<double>));
  return out;
}

struct QuantumAnalyzerFixture : ::testing::Test {
  TempDir dir{"qorvex-qa"};
  threading::ExceptionCarrier carrier{16};
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<ClientSession> session;
  std::shared_ptr<QuantumAnalyzerModule> qa;

  void SetUp() override {
    simserver::ServerOptions options;
    options.speed = 0;
    auto lagging = simserver::makeDevice("QuellQA", "dev9002");
    lagging.resultClockLagNs = 10'000'000'000;
    options.model.devices = {simserver::makeDevice("QuellQA", "dev9001"), lagging,
                             simserver::makeDevice("BriskLI", "dev4567")};
    server = std::make_unique<simserver::SimServer>(options);
    server->start();
    // The lagging device's results carry timestamps from the start.
    server->advance(20.0);
    session = std::make_unique<ClientSession>("127.0.0.1", server->port(), std::make_unique<BinmsgConnection>(), 6);
    session->connect();
    qa = std::dynamic_pointer_cast<QuantumAnalyzerModule>(
        createCoreModule(quantumAnalyzerModuleType, carrier, *session, dir.str(), ""));
    ASSERT_TRUE(qa);
  }

  void TearDown() override {
    if (qa) {
      qa->stop();
      qa->join();
    }
    qa.reset();
    if (session) session->disconnect();
  }

  // Asks until `done` holds; false after `limit`.
  static bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    return waitUntil(done, limit);
  }

  void start(const std::vector<std::string>& paths) {
    for (const auto& p : paths) qa->subscribe(p);
    qa->execute();
  }

  // Publishes a result and waits until the module took it; returns its timestamp.
  template <class Values>
  std::uint64_t publish(const std::string& path, const Values& values) {
    const auto before = qa->vectorsTaken();
    std::uint64_t ts = 0;
    server->advance(0.001);
    server->withModel([&](simserver::ServerModel& m) { ts = simserver::publishResult(m, path, values); });
    EXPECT_NE(ts, 0u) << path;
    EXPECT_TRUE(waitFor([&] { return qa->vectorsTaken() > before; })) << "no vector taken from " << path;
    return ts;
  }

  // The result node of `path` in a read, or null.
  std::shared_ptr<ResultNode> resultsOf(const CoreNodeTree& tree, const std::string& path) {
    const auto at = tree.find(path);
    return at == tree.end() ? nullptr : std::dynamic_pointer_cast<ResultNode>(at->second);
  }

  CoreNodeTree read() {
    CoreNodeTree tree;
    qa->read(tree);
    return tree;
  }
};

}  // namespace qorvex::test
