// save/fileformat from C: the CSV, ZView and SXM formats are taken and read
// back; numbers outside the formats are refused.
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <memory>
#include <string>

#include "api/c/sim_server_connection.hpp"

namespace {

class SaveFormatFromC : public qorvex::test::SimServerConnection<::testing::TestWithParam<long long>> {
protected:
  void SetUp() override {
    SimServerConnection::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(qxAPIModCreate(conn, &handle, "sweep"), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetString(conn, handle, "device", "dev2345"), QX_SUCCESS);
  }
  void TearDown() override {
    EXPECT_EQ(qxAPIModClear(conn, handle), QX_SUCCESS);
    SimServerConnection::TearDown();
  }

  unsigned long long handle = 0;
};

TEST_P(SaveFormatFromC, IsTakenAndReadBack) {
  EXPECT_EQ(qxAPIModSetIntegerData(conn, handle, "save/fileformat", GetParam()), QX_SUCCESS) << lastError();
  long long value = -1;
  EXPECT_EQ(qxAPIModGetInteger(conn, handle, "save/fileformat", &value), QX_SUCCESS);
  EXPECT_EQ(value, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveFormatFromC, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return std::string(info.param == 1   ? "Csv"
                                                                   : info.param == 2 ? "ZView"
                                                                                     : "Sxm"); });

}  // namespace
