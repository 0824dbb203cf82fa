#pragma once
// Replacing a file so that it is either whole or untouched: the text is
// written beside the target, synced, and renamed over it. A failure removes
// the file written beside and leaves any earlier target as it was. A
// replaced file keeps its permissions; a new one is readable by all.
#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace qorvex {

struct WholeFileResult {
  // 0 on success, otherwise the errno of the first step that failed.
  int error = 0;
  // True when the failure was creating the file beside the target (a missing
  // or unwritable folder), false when a write, sync or rename failed.
  bool atOpen = false;
  // The file written beside when it could not be removed after a failure.
  std::string leftBeside;
  explicit operator bool() const { return error == 0; }
};

// The reason of a failure for its message: the system's text of `error`,
// followed by the name of a file left beside the target, if any.
std::string wholeFileFailureText(const WholeFileResult& result);

// The write(2) used for the text; tests pass one that fails.
using WholeFileWrite = long (*)(int fd, const void* data, std::size_t size);

// Writes `text` to `temporary` (created or truncated), syncs it, renames it
// to `target` and syncs the folder. An empty `temporary` is a new unfinished
// name beside the target (see unfinished_file.hpp); unfinished files of
// killed saves in that folder are removed first. `write` defaults to write(2).
WholeFileResult replaceFileWhole(const boost::filesystem::path& target, const boost::filesystem::path& temporary,
                                 std::string_view text, WholeFileWrite write = nullptr);

}  // namespace qorvex
