// The quantum analyser through the C API: created by name, set, subscribed
// to a simulated quantum analyser's result node, executed and read node by
// node. Vector results have no module-event layout: their chunks are
// refused as not supported rather than handed out unconverted.
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <chrono>
#include <complex>
#include <string>
#include <thread>
#include <vector>

#include "simserver/result_vectors.hpp"
#include "simserver/server_model.hpp"
#include "simserver/sim_server.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* kResultPath = "/dev9001/qas/0/result/data/0/wave";

class QuantumAnalyzerCApi : public ::testing::Test {
protected:
  void SetUp() override {
    qorvex::simserver::ServerOptions options;
    options.speed = 0;
    options.model.devices = {qorvex::simserver::makeDevice("QuellQA", "dev9001")};
    server = std::make_unique<qorvex::simserver::SimServer>(options);
    server->start();
    server->advance(1.0);
    ASSERT_EQ(qxAPIInit(&conn), QX_SUCCESS);
    ASSERT_EQ(qxAPIConnectEx(conn, "127.0.0.1", server->port(), QX_API_LEVEL_6, nullptr), QX_SUCCESS);
  }
  void TearDown() override {
    if (conn != nullptr) {
      EXPECT_EQ(qxAPIDestroy(conn), QX_SUCCESS);
    }
  }

  // Chunks of the result node in one read (0 when it is not in the tree).
  unsigned long long readResultChunks(unsigned long long handle) {
    EXPECT_EQ(qxAPIModRead(conn, handle, ""), QX_SUCCESS);
    char path[256];
    QXValueType_enum type;
    unsigned long long chunks = 0;
    while (qxAPIModNextNode(conn, handle, path, sizeof path, &type, &chunks) == QX_SUCCESS) {
      if (std::string(path) != kResultPath) continue;
      EXPECT_EQ(type, QX_VALUE_TYPE_VECTOR_DATA);
      return chunks;
    }
    return 0;
  }

  std::unique_ptr<qorvex::simserver::SimServer> server;
  QXConnectionProxy* conn = nullptr;
};

TEST_F(QuantumAnalyzerCApi, SubscribeExecuteAndReadTheResultNode) {
  unsigned long long handle = 0;
  ASSERT_EQ(qxAPIModCreate(conn, &handle, "quantumAnalyzerModule"), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "historylength", 5), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetDoubleData(conn, handle, "rotation", 90.0), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSubscribe(conn, handle, kResultPath), QX_SUCCESS);
  ASSERT_EQ(qxAPIModExecute(conn, handle), QX_SUCCESS);
  server->advance(0.001);
  server->withModel([](qorvex::simserver::ServerModel& m) {
    qorvex::simserver::publishResult(m, kResultPath, std::vector<std::complex<double>>{{1, 0}});
  });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  unsigned long long chunks = 0;
  while ((chunks = readResultChunks(handle)) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no result entry";
    std::this_thread::yield();
  }
  EXPECT_EQ(chunks, 1u);
  long long length = 0;
  ASSERT_EQ(qxAPIModGetInteger(conn, handle, "historylength", &length), QX_SUCCESS);
  EXPECT_EQ(length, 5);
  // The cursor is on the result node: its chunk has no C layout.
  QXModuleEvent* event = nullptr;
  EXPECT_EQ(qxAPIModGetChunk(conn, handle, 0, &event), QX_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(event, nullptr);
  EXPECT_EQ(qxAPIModFinish(conn, handle), QX_SUCCESS);
  EXPECT_EQ(qxAPIModClear(conn, handle), QX_SUCCESS);
}

}  // namespace
