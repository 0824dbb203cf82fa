// The PLL advisor through the C API: created by name, set, polled until the
// calculation is published, its Bode wave read as a module event.
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "api/c/advisor_bode_wave.hpp"
#include "api/c/sim_server_connection.hpp"

namespace {

using namespace std::chrono_literals;

using PllAdvisorCApi = qorvex::test::SimServerConnection<>;

TEST_F(PllAdvisorCApi, CalculateThenReadTheBodeWave) {
  unsigned long long handle = 0;
  ASSERT_EQ(qxAPIModCreate(conn, &handle, "pllAdvisor"), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetDoubleData(conn, handle, "targetbw", 10000.0), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "order", 1), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "calculate", 1), QX_SUCCESS);
  ASSERT_EQ(qxAPIModExecute(conn, handle), QX_SUCCESS);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  long long calculate = 1;
  double rate = 0.0;
  while (calculate != 0 || rate != 3515625.0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "calculation not published";
    ASSERT_EQ(qxAPIModGetInteger(conn, handle, "calculate", &calculate), QX_SUCCESS);
    ASSERT_EQ(qxAPIModGetDouble(conn, handle, "rate", &rate), QX_SUCCESS);
    std::this_thread::yield();
  }
  double demodbw = 0.0;
  ASSERT_EQ(qxAPIModGetDouble(conn, handle, "demodbw", &demodbw), QX_SUCCESS);
  EXPECT_NEAR(demodbw, 17367.758484, 1e-6);

  qorvex::test::expectAdvisorBodeWave(conn, handle, 250);
  EXPECT_EQ(qxAPIModFinish(conn, handle), QX_SUCCESS);
  EXPECT_EQ(qxAPIModClear(conn, handle), QX_SUCCESS);
}

}  // namespace
