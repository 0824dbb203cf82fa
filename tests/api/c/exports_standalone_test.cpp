// The exports that need no handle: memory-image files, versions, time
// stamps and the implementation list.
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace {

class ReadMemFile : public ::testing::Test {
protected:
  std::string write(const std::string& content) {
    const std::string name = (dir / ("image" + std::to_string(++files) + ".mem")).string();
    std::ofstream(name, std::ios::binary) << content;
    return name;
  }
  qorvex::test::TempDir dir;
  int files = 0;
  char buffer[32];
  int written = -1;
};

TEST_F(ReadMemFile, OddWordsStartWithAHalfByte) {
  EXPECT_EQ(ReadMEMFile(write("ABC\n").c_str(), buffer, sizeof buffer, &written), QX_SUCCESS);
  EXPECT_EQ(written, 2);
  EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 0x0A);
  EXPECT_EQ(static_cast<unsigned char>(buffer[1]), 0xBC);
}

TEST_F(ReadMemFile, ReportsTheEndOfTheHighestByte) {
  EXPECT_EQ(ReadMEMFile(write("@10 FF\n").c_str(), buffer, sizeof buffer, &written), QX_SUCCESS);
  EXPECT_EQ(written, 17);
  EXPECT_EQ(static_cast<unsigned char>(buffer[16]), 0xFF);
}

TEST_F(ReadMemFile, StopsAtTheBufferEnd) {
  EXPECT_EQ(ReadMEMFile(write("010203\n").c_str(), buffer, 2, &written), QX_ERROR_LENGTH);
  EXPECT_EQ(written, 2);
  EXPECT_EQ(buffer[1], 2);
}

TEST_F(ReadMemFile, RefusesBadInput) {
  EXPECT_EQ(ReadMEMFile(write("12/x\n").c_str(), buffer, sizeof buffer, &written), QX_ERROR_COMMAND);
  EXPECT_EQ(ReadMEMFile((dir / "missing.mem").c_str(), buffer, sizeof buffer, &written), QX_ERROR_FILE);
  EXPECT_EQ(ReadMEMFile(write("12\n").c_str(), buffer, -1, &written), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(ReadMEMFile(nullptr, buffer, sizeof buffer, &written), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(ReadMEMFile(write("12\n").c_str(), nullptr, 4, &written), QX_ERROR_INVALID_ARGUMENT);
}

TEST_F(ReadMemFile, CommentsOnlyLeaveTheBufferZero) {
  std::memset(buffer, 0x55, sizeof buffer);
  EXPECT_EQ(ReadMEMFile(write("// x\n/* y */ /*/ \n").c_str(), buffer, sizeof buffer, nullptr), QX_SUCCESS);
  for (char c : buffer) EXPECT_EQ(c, 0);
}

TEST(StandaloneExports, VersionRevisionAndHash) {
  const char* version = nullptr;
  ASSERT_EQ(qxAPIGetVersion(&version), QX_SUCCESS);
  EXPECT_STREQ(version, "23.02");
  unsigned int revision = 0;
  ASSERT_EQ(qxAPIGetRevision(&revision), QX_SUCCESS);
  EXPECT_EQ(revision, 230241338u);
  const char* hash = nullptr;
  ASSERT_EQ(qxAPIGetCommitHash(&hash), QX_SUCCESS);
  ASSERT_EQ(std::strlen(hash), 40u);
  EXPECT_EQ(std::strspn(hash, "0123456789abcdef"), 40u);
  EXPECT_EQ(qxAPIGetVersion(nullptr), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(qxAPIGetRevision(nullptr), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(qxAPIGetCommitHash(nullptr), QX_ERROR_INVALID_ARGUMENT);
}

TEST(StandaloneExports, SecondsOfDeviceTicks) {
  EXPECT_EQ(qxAPISecondsTimeStamp(210000000ull), 1.0);
  const double last = qxAPISecondsTimeStamp(~0ull);
  EXPECT_TRUE(std::isfinite(last));
  EXPECT_GT(last, 0.0);
}

TEST(StandaloneExports, ImplementationList) {
  char names[16];
  EXPECT_EQ(qxAPIListImplementations(names, 11), QX_SUCCESS);
  EXPECT_STREQ(names, "qxAPI_Core");
  EXPECT_EQ(qxAPIListImplementations(names, 10), QX_ERROR_LENGTH);
  EXPECT_EQ(qxAPIListImplementations(names, 0), QX_ERROR_LENGTH);
  EXPECT_EQ(qxAPIListImplementations(nullptr, 11), QX_ERROR_INVALID_ARGUMENT);
}

TEST(StandaloneExports, FreshCompileResultReleasesOnlyTheRecord) {
  QXCompileResult* result = qxAPIAllocateCompileResult();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->elfData, nullptr);
  EXPECT_EQ(result->messages, nullptr);
  qxAPIDeallocateCompileResult(result);
  qxAPIDeallocateCompileResult(nullptr);
  qxAPIDeallocateEventEx(nullptr);
}

TEST(StandaloneExports, DebugLogNeedsAMessage) {
  qorvex::test::LogCapture log(0);
  qxAPIWriteDebugLog(4, nullptr);
  EXPECT_EQ(log.text(), "") << "a missing message writes no record";
  qxAPIWriteDebugLog(4, "a message of the caller");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u) << log.text();
  EXPECT_NE(lines[0].find("[warning] a message of the caller"), std::string::npos) << lines[0];
}

}  // namespace
