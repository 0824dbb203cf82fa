#include "qxInterface/qxCore/save/common/save_template.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/qx_folder.hpp"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <sstream>
#include <vector>

namespace qorvex {

namespace fs = boost::filesystem;

fs::path saveTemplateDirectory() {
  return userFolderPath("WebServer", QxFolder::qxFolder(QxFolder::userSettings), "");
}

SaveTemplate parseSaveTemplate(std::istream& in) {
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line, '\n');) lines.push_back(std::move(line));
  SaveTemplate result;
  if (lines.empty()) return result;
  result.row = lines.back() + "\n";
  lines.pop_back();
  for (const auto& line : lines) result.header += line + "\n";
  return result;
}

SaveTemplate parseSaveTemplateText(std::string_view text) {
  std::istringstream in{std::string(text)};
  return parseSaveTemplate(in);
}

void createDefaultSaveTemplate(std::string_view text, const fs::path& path, bool binary) {
  if (path.has_parent_path() && !fs::exists(path.parent_path())) makeDirectories(path.parent_path());
  std::ofstream out(path.string(), std::ios::out | std::ios::trunc | (binary ? std::ios::binary : std::ios::out));
  if (!out.is_open()) {
    QX_THROW(QXException("Could not create default save template " + path.string()));
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (out.fail()) QX_THROW(QXException("Could not create default save template " + path.string()));
}

SaveTemplate loadSaveTemplate(std::string_view defaultText, const fs::path& path, bool binary) {
  if (!fs::exists(path)) {
    QX_LOG(status) << "Creating default save template in " << path.string();
    createDefaultSaveTemplate(defaultText, path, binary);
  }
  std::ifstream in(path.string());
  if (!in.is_open()) return {};
  return parseSaveTemplate(in);
}

void replaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
  if (placeholder.empty()) return;
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace qorvex
