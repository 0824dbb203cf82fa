#include "modules/awg/awg_user_folder.hpp"

#include "utils/filesystem/qx_folder.hpp"

#include <cstdlib>

namespace qorvex {

namespace detail {

boost::filesystem::path awgUserHome() {
  // secure_getenv: a program running with raised privileges must not let the
  // environment choose where it writes.
  const char* standIn = ::secure_getenv("QORVEX_TEST_HOME");
  if (standIn != nullptr && *standIn != '\0') return boost::filesystem::path(standIn);
  return homeDirectory();
}

}  // namespace detail

std::string awgUserDataFolder() { return detail::qxFolderIn(detail::awgUserHome(), QxFolder::userData); }

std::string awgDefaultDirectory() { return userFolderPath("WebServer", awgUserDataFolder()).string(); }

}  // namespace qorvex
