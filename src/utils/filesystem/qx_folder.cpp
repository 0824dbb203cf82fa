#include "utils/filesystem/qx_folder.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/private_dir.hpp"
#include "utils/text/quoted_input.hpp"
#include "utils/text/system_error_text.hpp"

#include <boost/dll/runtime_symbol_info.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path_traits.hpp>
#include <boost/locale/generator.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace qorvex {

namespace fs = boost::filesystem;

namespace {

}  // namespace

namespace detail {

fs::path homeDirectory() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  for (;;) {
    passwd entry{};
    passwd* result = nullptr;
    const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || result == nullptr || result->pw_dir == nullptr) return {};
    return fs::path(result->pw_dir);
  }
}

fs::path userHome() {
  // secure_getenv: a program running with raised privileges must not let the
  // environment choose where it writes.
  const char* standIn = ::secure_getenv("QORVEX_TEST_HOME");
  if (standIn != nullptr && *standIn != '\0') return fs::path(standIn);
  return homeDirectory();
}

namespace {
const char* folderFailure(QxFolder::DirectoryType type) {
  return type == QxFolder::userData
             ? "Could not identify/create the user data directory or directory is not accessible."
             : "Could not identify/create the user setting directory or directory is not accessible.";
}
}  // namespace

fs::path qxFolderPathIn(const fs::path& home, QxFolder::DirectoryType type) {
  if (home.empty() || !home.is_absolute()) QX_THROW(QXException(folderFailure(type)));
  return home / (type == QxFolder::userData ? "Documents" : ".config");
}

std::string qxFolderIn(const fs::path& home, QxFolder::DirectoryType type) {
  const char* failure = folderFailure(type);
  const fs::path folder = qxFolderPathIn(home, type);
  boost::system::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) QX_THROW(QXException(failure));
  return folder.string();
}

}  // namespace detail

std::string QxFolder::qxFolderPath(DirectoryType type) {
  if (type != userData && type != userSettings) return qxFolder(type);
  return detail::qxFolderPathIn(detail::userHome(), type).string();
}

std::string QxFolder::qxFolder(DirectoryType type) {
  switch (type) {
    case userData:
    case userSettings:
      return detail::qxFolderIn(detail::userHome(), type);
    case program:
    case programAlt:
      // Throws boost::system::system_error when the location cannot be read.
      return boost::dll::program_location().parent_path().parent_path().string();
  }
  QX_THROW(std::runtime_error("Unknown directory type."));
}

fs::path userFolderPath(const std::string& subFolder, const std::string& base, const std::string& further) {
  fs::path p(base);
  if (base != "/data" && base != "/settings") p /= "Qorvex";
  p /= "Tessra";
  p /= subFolder;
  if (!further.empty()) p /= further;
  return p;
}

void makeDirectories(const fs::path& directory) {
  boost::system::error_code ec;
  fs::create_directories(directory, ec);
  if (!ec && !fs::is_directory(directory)) ec = boost::system::errc::make_error_code(boost::system::errc::not_a_directory);
  if (ec) {
    QX_THROW(QXException("Could not create directory " + quotedInput(directory.string()) + ". " + ec.message(), 0x8011));
  }
  if (const int error = directoryWriteError(directory); error != 0) {
    QX_THROW(QXException("Could not access directory " + quotedInput(directory.string()) + ". " + systemErrorText(error), 0x8011));
  }
}

bool canWriteFile(const fs::path& file) {
  const std::string& name = file.native();
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(name.c_str());
    return true;
  }
  if (errno != EEXIST) return false;
  // An existing file: test it without changing it.
  fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void initPathLocale() {
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      boost::locale::generator gen;
      fs::path::imbue(gen(""));
    } catch (const std::exception& e) {
      QX_LOG(warning) << "Could not set the UTF-8 path locale: " << e.what();
    }
  });
}

void appendNarrowToPath(fs::path& path, const std::string& utf8) { path /= fs::path(utf8); }

}  // namespace qorvex
