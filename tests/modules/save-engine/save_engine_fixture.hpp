#pragma once
// A save engine on an unconnected session (it never talks to a server),
// writing below a fresh directory, with the ZView template kept in a
// temporary folder; and small node builders for its batches.
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "modules/save-engine/save_engine.hpp"
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "threading/exception_carrier.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qorvex::test {

inline const std::string kDemodPath = "/dev1234/demods/0/sample";
inline const std::string kImpedancePath = "/dev1234/imps/0/sample";

// One chunk of `samples` demodulator samples, timestamps first, first + 1, ...
inline CoreNodeTree demodBatch(std::size_t samples, std::uint64_t first = 1000) {
  auto node = std::make_shared<qxData<CoreDemodSample>>(true);
  node->growBy(1);
  for (std::size_t i = 0; i < samples; ++i) {
    node->lastDataChunk().data.push_back(CoreDemodSample{first + i, 0.5, -0.25, 1e6, 0.0, 0, 0, 0.0, 0.0});
  }
  return CoreNodeTree{{kDemodPath, node}};
}

inline CoreNodeTree impedanceBatch(std::size_t samples) {
  auto node = std::make_shared<qxData<CoreImpedanceSample>>(true);
  node->growBy(1);
  for (std::size_t i = 0; i < samples; ++i) {
    CoreImpedanceSample s{};
    s.timestamp = 2000 + i;
    s.realz = 50.0 + static_cast<double>(i);
    s.imagz = -1.0;
    s.frequency = 1000.0 * static_cast<double>(i + 1);
    node->lastDataChunk().data.push_back(s);
  }
  return CoreNodeTree{{kImpedancePath, node}};
}

inline SaveSettings formatSettings(std::int32_t format) {
  SaveSettings settings;
  settings.fileFormat = format;
  return settings;
}

// One request that writes the batch whole and keeps the stream open.
inline StreamSaveRequests wholeBatch(std::int32_t format) {
  StreamSaveRequest request;
  request.startsPiece = true;
  request.continuous = true;
  request.settings = formatSettings(format);
  return {request};
}

inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::steady_clock::duration limit = std::chrono::seconds(20)) {
  return waitUntil(condition, limit);
}

class SaveEngineTest : public ::testing::Test {
protected:
  SaveEngineTest() {
    std::filesystem::create_directories(templates.path());
    ::setenv("QORVEX_SAVE_TEMPLATE_DIR", templates.str().c_str(), 1);
  }
  ~SaveEngineTest() override { stopEngine(); }

  // Without an idle clear unless asked for: its log record would race a
  // test reading the captured log.
  void startEngine(std::uint64_t idleClearPasses = std::numeric_limits<std::uint64_t>::max()) {
    engine = SaveEngine::makeShared(carrier, session, dir.str(), "");
    engine->setIdleClearPasses(idleClearPasses);
    engine->start();
  }
  void stopEngine() {
    if (!engine) return;
    engine->stop();
    engine->join();
    engine.reset();
  }
  // Queues a batch and waits until the engine has ended its pass.
  void write(const CoreNodeTree& nodes, StreamSaveRequests requests, std::vector<std::string> paths = {}) {
    const auto before = engine->finishedBatches();
    engine->enqueue(nodes, std::move(requests), std::move(paths));
    ASSERT_TRUE(waitFor([&] { return engine->finishedBatches() > before; }));
  }
  std::filesystem::path stream(int index) const {
    char name[32];
    std::snprintf(name, sizeof name, "stream_%03d", index);
    return dir.path() / name;
  }

  TempDir dir;
  TempDir templates{"qorvex-templates"};
  threading::ExceptionCarrier carrier{64};
  ClientSession session{"127.0.0.1", 1, std::make_unique<BinmsgConnection>(), 6};
  std::shared_ptr<SaveEngine> engine;
};

}  // namespace qorvex::test
