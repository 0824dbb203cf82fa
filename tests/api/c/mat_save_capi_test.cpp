// A finished sweep saved from C through qxAPIModSave in the MAT format and
// read back with the library's reader.
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "qxInterface/qxCore/save/mat/mat_reader.hpp"
#include "qxInterface/qxCore/save/mat/mat_test_access.hpp"
#include "simserver/sim_server.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace {

constexpr auto kTimeout = std::chrono::seconds(60);

class MatSaveFromC : public ::testing::Test {
protected:
  void SetUp() override {
    qorvex::simserver::ServerOptions options;
    options.speed = 20;  // device seconds per wall-clock second
    server = std::make_unique<qorvex::simserver::SimServer>(options);
    server->start();
    ASSERT_EQ(qxAPIInit(&conn), QX_SUCCESS);
    ASSERT_EQ(qxAPIConnectEx(conn, "127.0.0.1", server->port(), QX_API_LEVEL_6, nullptr), QX_SUCCESS);
    ASSERT_EQ(qxAPISetValueI(conn, "/dev2345/demods/0/enable", 1), QX_SUCCESS);
    ASSERT_EQ(qxAPISetValueD(conn, "/dev2345/demods/0/rate", 2000), QX_SUCCESS);
    ASSERT_EQ(qxAPIModCreate(conn, &handle, "sweep"), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetString(conn, handle, "device", "dev2345"), QX_SUCCESS);
    for (const auto& [path, value] : {std::pair<const char*, double>{"start", 90e3}, {"stop", 110e3},
                                      {"averaging/tc", 0.0}, {"averaging/time", 0.0}, {"bandwidth", 200.0}}) {
      ASSERT_EQ(qxAPIModSetDoubleData(conn, handle, path, value), QX_SUCCESS) << path;
    }
    ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "samplecount", 7), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "averaging/sample", 3), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetIntegerData(conn, handle, "bandwidthcontrol", 1), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSetString(conn, handle, "save/directory", dir.str().c_str()), QX_SUCCESS);
    ASSERT_EQ(qxAPIModSubscribe(conn, handle, "/dev2345/demods/0/sample"), QX_SUCCESS);
  }
  void TearDown() override {
    if (conn != nullptr) {
      EXPECT_EQ(qxAPIModClear(conn, handle), QX_SUCCESS);
      EXPECT_EQ(qxAPIDestroy(conn), QX_SUCCESS);
    }
  }

  void waitFor(const std::function<bool()>& done) {
    ASSERT_TRUE(qorvex::test::waitUntil(done, kTimeout)) << "not done in time";
  }

  qorvex::test::TempDir dir{"qorvex-capi-mat"};
  std::unique_ptr<qorvex::simserver::SimServer> server;
  QXConnectionProxy* conn = nullptr;
  unsigned long long handle = 0;
};

TEST_F(MatSaveFromC, FinishedSweepReadsBackFromTheFile) {
  ASSERT_EQ(qxAPIModExecute(conn, handle), QX_SUCCESS);
  waitFor([&] {
    long long finished = 0;
    EXPECT_EQ(qxAPIModFinished(conn, handle, &finished), QX_SUCCESS);
    return finished == 1;
  });
  long long format = -1;
  ASSERT_EQ(qxAPIModGetInteger(conn, handle, "save/fileformat", &format), QX_SUCCESS);
  EXPECT_EQ(format, 0);
  ASSERT_EQ(qxAPIModSave(conn, handle, "csweep"), QX_SUCCESS);
  waitFor([&] {
    long long saving = 1;
    EXPECT_EQ(qxAPIModGetInteger(conn, handle, "save/save", &saving), QX_SUCCESS);
    return saving == 0;
  });
  long long finished = 0;
  ASSERT_EQ(qxAPIModFinished(conn, handle, &finished), QX_SUCCESS);  // a failed save would be raised here

  const auto file = dir / "csweep_000" / "csweep_00000.mat";
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto variables = qorvex::readMatFile(file.string());
  ASSERT_EQ(variables.size(), 1u);
  EXPECT_EQ(variables[0].first, "dev2345");
  const auto wave = qorvex::test::at(variables[0].second, "demods.sample{1}");
  const auto frequency = qorvex::test::valuesOf<double>(qorvex::test::at(wave, "frequency"));
  const auto grid = qorvex::test::valuesOf<double>(qorvex::test::at(wave, "grid"));
  const auto r = qorvex::test::valuesOf<double>(qorvex::test::at(wave, "r"));
  ASSERT_EQ(frequency.size(), 7u);
  EXPECT_EQ(frequency, grid);
  EXPECT_DOUBLE_EQ(frequency.front(), 90e3);
  EXPECT_DOUBLE_EQ(frequency.back(), 110e3);
  ASSERT_EQ(r.size(), 7u);
  for (const double v : r) EXPECT_TRUE(std::isfinite(v) && v > 0);
  EXPECT_EQ(qorvex::test::fieldNames(qorvex::test::at(wave, "header")).substr(0, 10), "systemtime");
}

}  // namespace
