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
  // below the default directory of every module, the user's data folder.
  char text[4096] = "unset";
  unsigned int length = 0;
  ASSERT_EQ(qxAPIModGetString(conn, handle, "directory", text, &length, sizeof text), QX_SUCCESS);
  const std::string directory(text);
  const std::string tail = "/Qorvex/Tessra/WebServer";
  ASSERT_GT(directory.size(), tail.size()) << directory;
  EXPECT_EQ(directory.front(), '/') << directory;
  EXPECT_EQ(directory.substr(directory.size() - tail.size()), tail) << directory;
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
