#pragma once
// Where the AWG module and the compile entry keep their files by default:
// the user data folder, <home>/Documents, with <home> taken from the password
// database entry of the user running the process. HOME is not read: it may
// be unset or point elsewhere (sudo, services, test runners).
//
// QORVEX_TEST_HOME names a folder that stands in for <home>, so that tests
// never write into the real one (as QORVEX_SAVE_TEMPLATE_DIR does for the
// save templates). A setuid or setgid process ignores it.
#include <boost/filesystem/path.hpp>

#include <string>

namespace qorvex {

// The user data folder, created when missing; QXException when it cannot be
// found or created.
std::string awgUserDataFolder();

// The AWG module's directory when none is given: the user data folder's
// "WebServer" sub-folder (not created here).
std::string awgDefaultDirectory();

namespace detail {
// The test stand-in when QORVEX_TEST_HOME names one, else the password
// database's home; empty when unknown.
boost::filesystem::path awgUserHome();
}  // namespace detail

}  // namespace qorvex
