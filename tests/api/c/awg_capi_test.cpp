// The stand-alone compile export and the AWG module through the C exports.
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <boost/json.hpp>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "modules/awg/crc16.hpp"
#include "modules/awg/fake_compiler.hpp"
#include "modules/awg/test_home.hpp"
#include "simserver/sim_server.hpp"
#include "support/temp_dir.hpp"

namespace {

struct CompileResult {
  CompileResult() : result(qxAPIAllocateCompileResult()) {}
  ~CompileResult() { qxAPIDeallocateCompileResult(result); }
  boost::json::object document() const { return boost::json::parse(result->messages).as_object(); }
  QXCompileResult* result;
};

// The compile export's default wave path lies below the user data folder:
// a stand-in home keeps these tests out of the real one.
class CompileExport : public ::testing::Test {
protected:
  qorvex::test::TestHome home;
};

TEST_F(CompileExport, NullArgumentsAreRefused) {
  CompileResult r;
  EXPECT_EQ(qxAPICompileCadl(nullptr, "VarnLI", nullptr, 0, nullptr, r.result), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(qxAPICompileCadl("", nullptr, nullptr, 0, nullptr, r.result), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(qxAPICompileCadl("", "VarnLI", nullptr, 0, nullptr, nullptr), QX_ERROR_INVALID_ARGUMENT);
}

TEST_F(CompileExport, FailureLeavesNoImageAndAMessageDocument) {
  CompileResult r;
  r.result->elfData = new std::uint8_t[8];
  r.result->elfSize = 8;
  EXPECT_EQ(qxAPICompileCadl("waitWave();", "Corvan8", nullptr, 0, nullptr, r.result), QX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(r.result->elfData, nullptr);
  EXPECT_EQ(r.result->elfSize, 0u);
  EXPECT_EQ(std::string(r.result->messages), R"({"messages":"Error: 'samplerate' is mandatory for Corvan."})");
}

// The error text travels as a JSON string: quotes in it are escaped.
TEST_F(CompileExport, ErrorTextIsEscaped) {
  CompileResult r;
  const int code = qxAPICompileCadl("playWave(\"no\\\"such\");", "VarnLI", "", 0, "{}", r.result);
  ASSERT_NE(code, QX_SUCCESS) << "the compiler accepted a program that plays a wave it does not have";
  const auto document = r.document();
  ASSERT_EQ(document.size(), 1u);
  const std::string text(document.at("messages").as_string());
  EXPECT_EQ(text.rfind("Error: Compilation failed: ", 0), 0u) << text;
  const std::string raw(r.result->messages);
  if (text.find('"') != std::string::npos) {
    EXPECT_NE(raw.find("\\\""), std::string::npos) << raw;
  }
}

TEST_F(CompileExport, NullParametersMeanNoOptions) {
  CompileResult r;
  const int code = qxAPICompileCadl("var a;\nconst b;\ncvar c;\nstring s;\nwave w;\n", "VarnLI", nullptr, 0, nullptr, r.result);
  const std::string messages = r.result->messages ? r.result->messages : "";
  ASSERT_EQ(code, QX_SUCCESS) << messages;
  EXPECT_GT(r.result->elfSize, 0u);
  EXPECT_EQ(r.result->elfSize % 4, 0u);
  EXPECT_EQ(r.document().at("maxelfsize").to_number<std::uint64_t>(), 0x10000000u);
}

class AwgModuleExports : public ::testing::Test {
protected:
  // Before the module: it creates its default tree when made.
  qorvex::test::TestHome home;

  void SetUp() override {
    qorvex::simserver::ServerOptions options;
    options.speed = 0;
    options.model.devices = {qorvex::simserver::makeDevice("VarnLI", "dev2345")};
    server = std::make_unique<qorvex::simserver::SimServer>(options);
    server->start();
    ASSERT_EQ(qxAPIInit(&conn), QX_SUCCESS);
    ASSERT_EQ(qxAPIConnectEx(conn, "127.0.0.1", server->port(), QX_API_LEVEL_6, nullptr), QX_SUCCESS);
  }
  void TearDown() override {
    if (handle != 0) {
      EXPECT_EQ(qxAPIModClear(conn, handle), QX_SUCCESS);
    }
    if (conn != nullptr) {
      EXPECT_EQ(qxAPIDestroy(conn), QX_SUCCESS);
    }
  }

  long long moduleInt(const char* path) {
    long long value = 0;
    EXPECT_EQ(qxAPIModGetInteger(conn, handle, path, &value), QX_SUCCESS);
    return value;
  }

  qorvex::test::TempDir dir;
  std::unique_ptr<qorvex::simserver::SimServer> server;
  QXConnectionProxy* conn = nullptr;
  unsigned long long handle = 0;
};

TEST_F(AwgModuleExports, UploadsAnImage) {
  ASSERT_EQ(qxAPIModCreate(conn, &handle, "awgModule"), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetString(conn, handle, "directory", dir.str().c_str()), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetString(conn, handle, "device", "dev2345"), QX_SUCCESS);
  ASSERT_EQ(qxAPIModSetString(conn, handle, "elf/file", "blink.elf"), QX_SUCCESS);
  ASSERT_EQ(qxAPIModExecute(conn, handle), QX_SUCCESS);
  const auto image = qorvex::test::fakeElfImage(0, 0, "blink");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The directory set above creates the tree on the module's thread.
  while (!std::filesystem::exists(dir / "awg" / "elf") && std::chrono::steady_clock::now() < deadline) {
  }
  std::ofstream(dir / "awg" / "elf" / "dev2345_0_blink.elf", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "elf/upload", 1), QX_SUCCESS);
  while (moduleInt("elf/status") != 0 && moduleInt("elf/status") != 1 && std::chrono::steady_clock::now() < deadline) {
  }
  ASSERT_EQ(moduleInt("elf/status"), 0);
  EXPECT_EQ(moduleInt("elf/checksum"), qorvex::crc16CcittFalse(image));
  double progress = 0;
  ASSERT_EQ(qxAPIModGetDouble(conn, handle, "progress", &progress), QX_SUCCESS);
  EXPECT_EQ(progress, 1.0);
}

}  // namespace
