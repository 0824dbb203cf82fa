// A module made without a directory names the user's default save folder but
// does not create it: a user whose home folder cannot be made can still set
// save/directory before saving.
#include "modules/sweeper/sim_session_fixture.hpp"
#include "modules/zoom-fft/zoom_fft_module.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "threading/exception_carrier.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace qorvex::test {
namespace {

TEST(DefaultSaveDirectory, AHomeThatCannotBeMadeStopsNoModule) {
  TempDir dir;
  writeFile(dir / "file", "a file where the home's parent should be");
  const auto home = dir / "file" / "home";
  ScopedEnv seam("QORVEX_TEST_HOME", home.string());
  auto server = startSimServer(0, {simserver::makeDevice("VarnLI", "dev2345")});
  auto session = connectSession(*server);
  threading::ExceptionCarrier carrier{16};
  {
    const auto module = ZoomFFTModule::makeShared(carrier, *session, "", "");
    EXPECT_EQ(module->getString("save/directory"),
              (home / "Documents" / "Qorvex" / "Tessra" / "WebServer").string());
  }
  session->disconnect();
  EXPECT_FALSE(std::filesystem::exists(home));
}

}  // namespace
}  // namespace qorvex::test
