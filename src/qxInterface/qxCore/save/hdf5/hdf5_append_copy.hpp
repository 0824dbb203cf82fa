#pragma once
// A save that adds to an earlier save's HDF5 file never writes into it: a
// failed write, a full disk or a killed process in the middle of it would
// leave the earlier groups readable by path but the file no longer readable
// as a whole. The save adds to a copy beside the file instead and renames the
// copy over it once the save is whole; a failed save removes the copy.
#include <string>

namespace qorvex::detail {

// Copies `path` to a new unfinished name beside it (see unfinished_file.hpp,
// the file's permissions kept) and returns that name. Raises QXException naming
// `path` and the system's reason; a part copy is removed first.
std::string copyBeside(const std::string& path);

// Syncs `copy`, renames it over `path` and syncs the folder. Raises
// QXException naming `path` and the reason; `copy` is removed then and
// `path` stays as it was (unless only the folder's sync failed).
void replaceWithCopy(const std::string& copy, const std::string& path);
// The same for a new file: the rename is refused when `path` exists.
void placeNewFile(const std::string& written, const std::string& path);

}  // namespace qorvex::detail
