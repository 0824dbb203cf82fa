// The PID advisor through the C API: created by name on a simulated device,
// set, polled until the advice is published, its Bode wave read as a module
// event.
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "api/c/advisor_bode_wave.hpp"
#include "api/c/sim_server_connection.hpp"

namespace {

using namespace std::chrono_literals;

using PidAdvisorCApi = qorvex::test::SimServerConnection<>;

TEST_F(PidAdvisorCApi, CalculateThenReadTheBodeWave) {
  unsigned long long handle = 0;
  ASSERT_EQ(qxAPIModCreate(conn, &handle, "pidAdvisor"), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetString(conn, handle, "device", "dev2345"), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "dut/source", 1), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetDoubleData(conn, handle, "pid/targetbw", 5000.0), QX_SUCCESS);
  ASSERT_EQ(qxAPIModExecute(conn, handle), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "calculate", 1), QX_SUCCESS);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  long long calculate = 1;
  while (calculate != 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "advice not published";
    ASSERT_EQ(qxAPIModGetInteger(conn, handle, "calculate", &calculate), QX_SUCCESS);
    std::this_thread::yield();
  }
  double bw = 0.0;
  ASSERT_EQ(qxAPIModGetDouble(conn, handle, "bw", &bw), QX_SUCCESS);
  EXPECT_GT(bw, 0.0);

  qorvex::test::expectAdvisorBodeWave(conn, handle, 500);
  EXPECT_EQ(qxAPIModFinish(conn, handle), QX_SUCCESS);
  EXPECT_EQ(qxAPIModClear(conn, handle), QX_SUCCESS);
}

}  // namespace
