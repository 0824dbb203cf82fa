#pragma once
// A save that adds to an earlier save's HDF5 file never writes into it: a
// failed write, a full disk or a killed process in the middle of it would
// leave the earlier groups readable by path but the file no longer readable
// as a whole. The save adds to a copy beside the file instead and renames the
// copy over it once the save is whole; a failed save removes the copy.
#include <string>

namespace qorvex::detail {

// Copies `path` to a new unique name beside it (".<name>.XXXXXX", the
// file's permissions kept) and returns that name. Raises QXException naming
// `path` and the system's reason; a part copy is removed first.
std::string copyBeside(const std::string& path);

// Syncs `copy` and renames it over `path`. Raises QXException naming `path`
// and the reason; `copy` is removed then and `path` stays as it was.
void replaceWithCopy(const std::string& copy, const std::string& path);

}  // namespace qorvex::detail
