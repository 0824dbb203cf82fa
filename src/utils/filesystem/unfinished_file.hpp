#pragma once
// The one naming scheme of files and folders a save writes before they are
// whole: ".unfinished.<pid>@<host>.<start>.<random>.<final name>", beside the
// final name, renamed to it once synced. A process killed while it saves
// leaves such an entry; the next save into that folder removes it once the
// process that named it is gone (on this host its pid is not running, or runs
// a later process than the one that started the save), never while that
// process lives. A folder shared by several machines holds other hosts'
// entries too: their processes cannot be seen from here, so such an entry
// goes only when nothing in it has changed for kForeignUnfinishedAge.
// Names of the earlier form ".unfinished.<pid>.<start>..." (no host) are
// this host's.
#include <boost/filesystem/path.hpp>

#include <chrono>
#include <cstdint>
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
// True for a name that does not parse (it is then not this scheme's to remove)
// and for another host's entry (its process cannot be seen from here).
bool unfinishedOwnerAlive(const std::string& name);

// How long another host's unfinished entry must lie untouched before a save
// here removes it: far beyond any save's pause between two writes, and any
// clock difference between machines.
inline constexpr std::chrono::hours kForeignUnfinishedAge{24 * 7};

// This host's name as unfinished names hold it: bytes other than letters,
// digits and "-" written as "_XX", at most 40 bytes (a longer one is cut
// and ends in a hash of the whole).
std::string unfinishedHostField(const std::string& hostName);

// Removes the unfinished entries in `folder` whose process is gone, with
// what they hold; for a folder among them, also the empty folders of the
// same names beside it (a module save's reserved numbered folder). An
// append record among them first cuts the file it names back to the length
// it records. Returns how many entries went. Never raises; a missing folder
// is none.
std::size_t removeDeadUnfinished(const boost::filesystem::path& folder) noexcept;

// While a save adds to an earlier file in place, a record of the file's
// earlier length lies beside it under an unfinished name (written and synced
// before the first byte is added). A save killed meanwhile leaves it, and the
// next save into the folder cuts the file back to that length, so that no
// cut last line stays. Writes the record; 0 or the errno, `record` its path.
int writeAppendRecord(const boost::filesystem::path& file, std::uint64_t earlierSize,
                      boost::filesystem::path& record) noexcept;
// After the added bytes are synced: removes the record and syncs the folder.
// 0 or the errno.
int removeAppendRecord(const boost::filesystem::path& record) noexcept;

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
