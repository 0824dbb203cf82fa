#pragma once
// Per-user private directories (Linux in place of the platform's temporary
// directory): a directory of the effective user, mode 0700, never a symlink.
// And probing a directory for write access without touching existing files.
#include <boost/filesystem/path.hpp>

#include <string>

namespace qorvex {

// `parent` / "qorvex-<euid>", created with mode 0700 when missing. An existing
// entry must be a real directory (not a symlink) owned by the effective user;
// group and other permission bits are then cleared. Returns an empty path
// when the directory cannot be made or is not safe to use.
boost::filesystem::path privateUserDirectory(const boost::filesystem::path& parent);

// privateUserDirectory of the temporary root ("/tmp", or the root set for
// tests with setTemporaryRootForTesting). Empty on failure.
boost::filesystem::path userTemporaryDirectory();

// Replaces "/tmp" as the parent of userTemporaryDirectory; an empty path
// restores "/tmp". For tests only.
void setTemporaryRootForTesting(const boost::filesystem::path& root);

// 0 when a new file can be created in `directory`, else the errno that
// refused it: creates an unnamed file (or, where the file system has none, a
// file with a unique name exclusively, removed again) and closes it. Never
// opens, truncates or deletes an existing file.
int directoryWriteError(const boost::filesystem::path& directory);
// directoryWriteError(directory) == 0.
bool probeDirectoryWritable(const boost::filesystem::path& directory);

}  // namespace qorvex
