#pragma once
// What an outside reader finds in saved files: h5dump's text for HDF5, the
// bytes for every other file but the save's own clock time (the date in
// structure.xml, the record date and time of SXM headers, the date and
// time of ZView headers), which two saves
// of the same data need not share.
#include <filesystem>
#include <map>
#include <string>

namespace qorvex::test {

std::string readBackSavedFile(const std::filesystem::path& file);

// Every regular file below `dir` (relative path -> readBackSavedFile).
using SavedFiles = std::map<std::string, std::string>;
SavedFiles readBackSavedFiles(const std::filesystem::path& dir);

}  // namespace qorvex::test
