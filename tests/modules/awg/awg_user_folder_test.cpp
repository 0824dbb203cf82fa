// The AWG module's default directory: below the home of the password
// database, whatever HOME says, or below the test stand-in.
#include "modules/awg/awg_module.hpp"
#include "modules/awg/awg_user_folder.hpp"
#include "utils/filesystem/qx_folder.hpp"
#include "modules/sweeper/sim_session_fixture.hpp"
#include "support/param_names.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace qorvex::test {
namespace {

std::string passwordHome() {
  const passwd* pw = ::getpwuid(::getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

bool isEmptyDirectory(const std::filesystem::path& dir) {
  return std::filesystem::is_directory(dir) && std::filesystem::is_empty(dir);
}

enum class Home { elsewhere, unset };
enum class StandIn { none, empty, folder };

struct HomeCase {
  std::string name;
  Home home;
  StandIn standIn;
};
void PrintTo(const HomeCase& c, std::ostream* os) { *os << c.name; }

class AwgUserFolder : public ::testing::TestWithParam<HomeCase> {};

TEST_P(AwgUserFolder, HomeComesFromThePasswordDatabaseOrTheStandIn) {
  const auto& c = GetParam();
  TempDir elsewhere{"qorvex-elsewhere"};
  TempDir standIn{"qorvex-home"};
  ScopedEnv home("HOME", c.home == Home::elsewhere ? std::optional<std::string>(elsewhere.str()) : std::nullopt);
  ScopedEnv seam("QORVEX_TEST_HOME", c.standIn == StandIn::none    ? std::nullopt
                                     : c.standIn == StandIn::empty ? std::optional<std::string>("")
                                                                   : std::optional<std::string>(standIn.str()));
  if (c.standIn != StandIn::folder) {
    // Only the lookup: the real home is not written to.
    ASSERT_FALSE(passwordHome().empty());
    EXPECT_EQ(qorvex::detail::userHome().string(), passwordHome());
  } else {
    EXPECT_EQ(qorvex::detail::userHome().string(), standIn.str());
    EXPECT_EQ(awgDefaultDirectory(), (standIn / "Documents" / "Qorvex" / "Tessra" / "WebServer").string());
    EXPECT_TRUE(std::filesystem::is_directory(standIn / "Documents"));
  }
  EXPECT_TRUE(isEmptyDirectory(elsewhere.path())) << "HOME is never read";
}

INSTANTIATE_TEST_SUITE_P(Cases, AwgUserFolder,
                         ::testing::Values(HomeCase{"home_elsewhere", Home::elsewhere, StandIn::none},
                                           HomeCase{"home_unset", Home::unset, StandIn::none},
                                           HomeCase{"stand_in_empty", Home::elsewhere, StandIn::empty},
                                           HomeCase{"stand_in", Home::elsewhere, StandIn::folder},
                                           HomeCase{"stand_in_home_unset", Home::unset, StandIn::folder}),
                         test::CaseName());

TEST(AwgUserFolderStandIn, RelativeFolderIsRefusedNotCreated) {
  TempDir cwd;
  ScopedCurrentPath inside(cwd.path());
  ScopedEnv seam("QORVEX_TEST_HOME", std::string("relative-home"));
  try {
    (void)awgUserDataFolder();
    FAIL() << "a relative stand-in was taken";
  } catch (const QXException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Could not identify/create the user data directory or directory is not accessible.");
  }
  EXPECT_TRUE(isEmptyDirectory(cwd.path()));
}

// A module created without a directory puts its tree below the stand-in.
TEST(AwgUserFolderStandIn, ModuleTreeLandsBelowTheStandIn) {
  TempDir elsewhere{"qorvex-elsewhere"};
  TempDir standIn{"qorvex-home"};
  ScopedEnv home("HOME", elsewhere.str());
  ScopedEnv seam("QORVEX_TEST_HOME", standIn.str());
  auto server = startSimServer(0, {simserver::makeDevice("VarnLI", "dev2345")});
  auto session = connectSession(*server);
  threading::ExceptionCarrier carrier{16};
  {
    const auto module = AwgModule::makeShared(carrier, *session, "", "");
    const auto expected = standIn / "Documents" / "Qorvex" / "Tessra" / "WebServer";
    EXPECT_EQ(module->getString("directory"), expected.string());
    for (const char* sub : {"awg/src", "awg/waves/.cache", "awg/elf"})
      EXPECT_TRUE(std::filesystem::is_directory(expected / sub)) << sub;
  }
  session->disconnect();
  EXPECT_TRUE(isEmptyDirectory(elsewhere.path()));
}

}  // namespace
}  // namespace qorvex::test
