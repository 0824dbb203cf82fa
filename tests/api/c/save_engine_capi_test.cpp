// The save engine through the C interface: made by name, its read-only
// report parameters readable and refusing writes.
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <string>

#include "api/c/sim_server_connection.hpp"

namespace {

class SaveEngineFromC : public qorvex::test::SimServerConnection<::testing::Test> {
protected:
  void SetUp() override {
    SimServerConnection::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(qxAPIModCreate(conn, &handle, "saveEngine"), QX_SUCCESS);
  }
  void TearDown() override {
    EXPECT_EQ(qxAPIModClear(conn, handle), QX_SUCCESS);
    SimServerConnection::TearDown();
  }

  unsigned long long handle = 0;
};

TEST_F(SaveEngineFromC, ReportsNothingSavedAndItsBaseDirectory) {
  long long bytes = -1;
  ASSERT_EQ(qxAPIModGetInteger(conn, handle, "savedbytes", &bytes), QX_SUCCESS);
  EXPECT_EQ(bytes, 0);
  long long chunks = -1;
  ASSERT_EQ(qxAPIModGetInteger(conn, handle, "queuedchunks", &chunks), QX_SUCCESS);
  EXPECT_EQ(chunks, 0);
  // The C interface gives its modules no directory: the engine streams
  // below the default directory every module starts with, the one a
  // sweeper made from C reports.
  char text[4096] = "unset";
  unsigned int length = 0;
  ASSERT_EQ(qxAPIModGetString(conn, handle, "directory", text, &length, sizeof text), QX_SUCCESS);
  unsigned long long sweeper = 0;
  ASSERT_EQ(qxAPIModCreate(conn, &sweeper, "sweep"), QX_SUCCESS);
  char expected[4096] = "unset";
  unsigned int expectedLength = 0;
  ASSERT_EQ(qxAPIModGetString(conn, sweeper, "save/directory", expected, &expectedLength, sizeof expected), QX_SUCCESS);
  EXPECT_EQ(qxAPIModClear(conn, sweeper), QX_SUCCESS);
  EXPECT_STRNE(expected, "");
  EXPECT_STREQ(text, expected);
  long long format = -1;
  ASSERT_EQ(qxAPIModGetInteger(conn, handle, "fileformat", &format), QX_SUCCESS);
  EXPECT_EQ(format, 0);
}

TEST_F(SaveEngineFromC, ReportParametersAreReadOnly) {
  EXPECT_NE(qxAPIModSetIntegerData(conn, handle, "savedbytes", 5), QX_SUCCESS);
  long long bytes = -1;
  ASSERT_EQ(qxAPIModGetInteger(conn, handle, "savedbytes", &bytes), QX_SUCCESS);
  EXPECT_EQ(bytes, 0);
}

}  // namespace
