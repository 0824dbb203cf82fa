#pragma once
// Writing a user's ".cal" file: whole beside its name, then renamed over
// it, so that a failed write leaves any earlier file as it was.
#include <boost/filesystem/path.hpp>

#include <string>

namespace qorvex {

// Writes `text` to `target` (shown to the user as `name`). Returns "" or what
// failed with the system's reason ("Cannot open file x.cal: No such file or
// directory", "Cannot write file x.cal: No space left on device").
std::string writeCalibFile(const boost::filesystem::path& target, const std::string& name, const std::string& text);

}  // namespace qorvex
