#include "modules/impedance/calib_file_writer.hpp"

#include "utils/filesystem/whole_file.hpp"

#include <cstring>

namespace qorvex {

std::string writeCalibFile(const boost::filesystem::path& target, const std::string& name, const std::string& text) {
  // A unique name beside the target: two saves of one name never share it.
  const WholeFileResult written = replaceFileWhole(target, {}, text);
  if (written) return {};
  return (written.atOpen ? "Cannot open file " : "Cannot write file ") + name + ": " + wholeFileFailureText(written);
}

}  // namespace qorvex
