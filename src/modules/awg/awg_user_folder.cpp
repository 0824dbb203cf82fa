#include "modules/awg/awg_user_folder.hpp"

#include "qorvex/result_codes.h"
#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/qx_folder.hpp"
#include "utils/text/quoted_input.hpp"

#include <boost/filesystem/path.hpp>

namespace qorvex {

std::string awgUserDataFolder() { return QxFolder::qxFolder(QxFolder::userData); }

std::string awgDefaultDirectory() { return userFolderPath("WebServer", awgUserDataFolder()).string(); }

void checkWaveFileName(const std::string& name) {
  const boost::filesystem::path path(name);
  bool leaves = path.has_root_path();
  for (const auto& part : path) leaves = leaves || part == "..";
  if (leaves)
    QX_THROW(QXException("Waveform file " + quotedInput(name) + " is outside the wave folder.", QX_ERROR_INVALID_ARGUMENT));
}

}  // namespace qorvex
