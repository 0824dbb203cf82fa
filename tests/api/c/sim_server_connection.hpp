// A C API handle connected to an in-process simulated server, the common
// start of the C interface tests. Base is ::testing::Test or a TestWithParam.
#pragma once

#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <memory>
#include <string>

#include "simserver/sim_server.hpp"
#include "support/started_sim_server.hpp"

namespace qorvex::test {

template <class Base = ::testing::Test>
class SimServerConnection : public Base {
protected:
  void SetUp() override {
    server = test::startedSimServer();
    ASSERT_EQ(qxAPIInit(&conn), QX_SUCCESS);
    ASSERT_EQ(qxAPIConnectEx(conn, "127.0.0.1", server->port(), QX_API_LEVEL_6, nullptr), QX_SUCCESS);
  }
  void TearDown() override {
    if (conn != nullptr) {
      EXPECT_EQ(qxAPIDestroy(conn), QX_SUCCESS);
    }
  }

  std::string lastError() {
    char text[1024];
    EXPECT_EQ(qxAPIGetLastError(conn, text, sizeof text), QX_SUCCESS);
    return text;
  }

  std::unique_ptr<simserver::SimServer> server;
  QXConnectionProxy* conn = nullptr;
};

}  // namespace qorvex::test
