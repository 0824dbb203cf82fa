#pragma once
// The one naming scheme of files and folders a save writes before they are
// whole: ".unfinished.<pid>.<start>.<random>.<final name>", beside the final
// name, renamed to it once synced. A process killed while it saves leaves
// such an entry; the next save into that folder removes it once the process
// that named it is gone (its pid is not running, or runs a later process
// than the one that started the save), never while that process lives.
#include <boost/filesystem/path.hpp>

#include <string>

namespace qorvex {

// The prefix of every unfinished entry's name.
inline constexpr const char* kUnfinishedPrefix = ".unfinished.";

// A new unfinished name for `final` in the same folder. The final name's end
// is cut so that the name fits in 255 bytes (a UTF-8 sequence is never cut).
boost::filesystem::path unfinishedPathFor(const boost::filesystem::path& final);

// Whether `name` (a file name, not a path) is an unfinished entry's name.
bool isUnfinishedName(const std::string& name);

// Whether the process that named the unfinished entry `name` still runs.
// True for a name that does not parse (it is then not this scheme's to remove).
bool unfinishedOwnerAlive(const std::string& name);

// Removes the unfinished entries in `folder` whose process is gone, with
// what they hold; for a folder among them, also the empty folders of the
// same names beside it (a module save's reserved numbered folder). Returns
// how many entries went. Never raises; a missing folder is none.
std::size_t removeDeadUnfinished(const boost::filesystem::path& folder) noexcept;

// fsync of the folder: its entries (a rename, a new file) reach the disk.
// 0 or the errno (a file system that cannot sync folders counts as done).
int syncFolder(const boost::filesystem::path& folder) noexcept;
// syncFolder of the folder holding `path`.
int syncFolderOf(const boost::filesystem::path& path) noexcept;

// Renames `from` over `to` and syncs the folder; 0 or the errno of the step
// that failed. A failed folder sync puts the earlier `to` back (kept by a
// hard link under an unfinished name meanwhile), so that a failure leaves
// `to` as it was; `from` is gone after the rename either way.
int replaceSynced(const boost::filesystem::path& from, const boost::filesystem::path& to) noexcept;

// Renames `from` to `to` unless `to` exists (EEXIST then). 0 or the errno.
int renameNoReplace(const boost::filesystem::path& from, const boost::filesystem::path& to) noexcept;

}  // namespace qorvex
