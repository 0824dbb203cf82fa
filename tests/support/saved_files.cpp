#include "support/saved_files.hpp"

#include "support/temp_dir.hpp"

#include <cstdio>
#include <initializer_list>
#include <regex>
#include <string_view>

namespace qorvex::test {

namespace {

// Blanks the line after each marker.
std::string withoutLinesAfter(std::string text, std::initializer_list<std::string_view> markers) {
  for (const std::string_view marker : markers)
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + marker.size())) {
      const auto start = at + marker.size();
      const auto end = text.find('\n', start);
      text.erase(start, (end == std::string::npos ? text.size() : end) - start);
    }
  return text;
}

std::string h5dumpOf(const std::filesystem::path& file) {
  const auto command = "h5dump '" + file.string() + "' 2>&1";
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    if (::pclose(pipe) != 0) text = "h5dump failed:\n" + text;
  } else {
    text = "h5dump could not be started";
  }
  return text;
}

}  // namespace

std::string readBackSavedFile(const std::filesystem::path& file) {
  if (file.extension() == ".h5") return h5dumpOf(file);
  auto text = readFile(file);
  if (file.filename() == "structure.xml") text = std::regex_replace(text, std::regex("<date>[^<]*</date>"), "");
  if (file.extension() == ".sxm") text = withoutLinesAfter(std::move(text), {":REC_DATE:\n", ":REC_TIME:\n"});
  if (file.extension() == ".txt") text = withoutLinesAfter(std::move(text), {"Date:", "Time:"});
  return text;
}

SavedFiles readBackSavedFiles(const std::filesystem::path& dir) {
  SavedFiles files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    files[std::filesystem::relative(entry.path(), dir).string()] = readBackSavedFile(entry.path());
  }
  return files;
}

}  // namespace qorvex::test
