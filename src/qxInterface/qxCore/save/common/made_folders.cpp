#include "qxInterface/qxCore/save/common/made_folders.hpp"

#include "logging/logger.hpp"
#include "utils/text/system_error_text.hpp"

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

#include <cerrno>

namespace qorvex {

namespace fs = boost::filesystem;

void MadeFolders::create(const fs::path& folder, boost::system::error_code& ec) {
  std::vector<std::string> missing;
  for (auto level = folder; !level.empty(); level = level.parent_path()) {
    boost::system::error_code statusError;
    if (fs::status(level, statusError).type() != fs::file_not_found) break;
    missing.push_back(level.string());
  }
  fs::create_directories(folder, ec);
  // A level that now exists was made by this call (also when a deeper one failed).
  for (const auto& level : missing) {
    boost::system::error_code statusError;
    if (fs::is_directory(level, statusError)) made_.push_back(level);
  }
}

void MadeFolders::removeEmpty() noexcept {
  for (const auto& level : made_) {
    // rmdir removes only an empty folder: anything put there meanwhile keeps it.
    if (::rmdir(level.c_str()) != 0 && errno != ENOENT) {
      if (errno != ENOTEMPTY && errno != EEXIST) {
        QX_LOG(warning) << "Could not remove the empty folder '" << level << "': " << systemErrorText(errno);
      }
      break;  // the levels above hold this one
    }
  }
  made_.clear();
}

}  // namespace qorvex
