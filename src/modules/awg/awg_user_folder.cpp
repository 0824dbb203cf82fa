#include "modules/awg/awg_user_folder.hpp"

#include "utils/filesystem/qx_folder.hpp"


namespace qorvex {

std::string awgUserDataFolder() { return QxFolder::qxFolder(QxFolder::userData); }

std::string awgDefaultDirectory() { return userFolderPath("WebServer", awgUserDataFolder()).string(); }

}  // namespace qorvex
