#include "qxInterface/qxCore/save/common/save_template.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/save/common/made_folders.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/qx_folder.hpp"
#include "utils/filesystem/unfinished_file.hpp"
#include "utils/filesystem/user_file.hpp"
#include "utils/filesystem/whole_file.hpp"
#include "utils/text/quoted_input.hpp"
#include "utils/text/system_error_text.hpp"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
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

namespace {


// The template file is written beside its final name (under a name of its
// own, so that two writers creating it at once never share a file) and
// renamed into place once whole: a failed write never leaves a short
// template to be loaded.
void writeWhole(std::string_view text, const fs::path& path, bool binary) {
  (void)binary;  // no newline translation on this system
  const WholeFileResult written = replaceFileWhole(path, {}, text);
  if (!written) {
    QX_THROW(QXException("Could not create default save template " + quotedInput(path.string()) + ": " + wholeFileFailureText(written)));
  }
}

}  // namespace

void createDefaultSaveTemplate(std::string_view text, const fs::path& path, bool binary) {
  MadeFolders madeFolders;
  try {
    if (path.has_parent_path() && !fs::exists(path.parent_path())) {
      boost::system::error_code ec;
      madeFolders.create(path.parent_path(), ec);
      makeDirectories(path.parent_path());  // says why a folder cannot be made or written
    }
    writeWhole(text, path, binary);
  } catch (...) {
    madeFolders.removeEmpty();
    throw;
  }
}

namespace {

// What an interrupted write of the default leaves: a proper beginning of it
// (empty included). Such a file is replaced, not used.
bool isCutDefault(const fs::path& path, std::string_view defaultText) {
  boost::system::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const auto size = fs::file_size(path, ec);
  if (ec || size >= defaultText.size()) return false;
  std::ifstream in(path.string(), std::ios::binary);
  std::string content(static_cast<std::size_t>(size), '\0');
  in.read(content.data(), static_cast<std::streamsize>(size));
  return in.gcount() == static_cast<std::streamsize>(size) && defaultText.substr(0, content.size()) == content;
}

}  // namespace

SaveTemplate loadSaveTemplate(std::string_view defaultText, const fs::path& path, bool binary) {
  boost::system::error_code ec;
  // A process killed while it wrote the default leaves its unfinished copy
  // here; every load, not only the next first write, takes it away.
  removeDeadUnfinished(path.has_parent_path() ? path.parent_path() : fs::path("."));
  if (!fs::exists(path, ec)) {
    QX_LOG(status) << "Creating default save template in " << path.string();
    createDefaultSaveTemplate(defaultText, path, binary);
  } else if (isCutDefault(path, defaultText)) {
    QX_LOG(warning) << "Save template " << path.string() << " is a cut copy of the default: written again whole.";
    createDefaultSaveTemplate(defaultText, path, binary);
  }
  // Opened without blocking and checked on the descriptor: a FIFO or a device
  // named as the template is refused at once, and no read passes the bound.
  const UserFileRead read = readUserFile(path, kMaxSaveTemplateBytes);
  if (read.tooLarge) {
    QX_THROW(QXException("Save template " + quotedInput(path.string()) + " is too large: " + std::to_string(read.size) +
                         " bytes, more than the " + std::to_string(kMaxSaveTemplateBytes) +
                         " bytes a save template may hold."));
  }
  if (!read) QX_THROW(QXException("Could not read save template " + quotedInput(path.string()) + ": " + read.reason()));
  auto result = parseSaveTemplateText(read.content);
  // A blank row would save files without a single value.
  if (result.row.find_first_not_of(" \t\r\n") == std::string::npos) {
    QX_THROW(QXException("Save template " + quotedInput(path.string()) +
                         " is damaged: its last line, the row written for each point, is empty. Remove the file to "
                         "get the default template back."));
  }
  return result;
}

TemplatePieces::TemplatePieces(std::string_view text, std::span<const std::string_view> names)
    : text_(text), used_(names.size(), false) {
  // Pieces hold 32-bit offsets: far beyond the largest template a save reads.
  if (text_.size() > std::numeric_limits<std::uint32_t>::max())
    QX_THROW(QXException("A save template of " + std::to_string(text_.size()) + " bytes is too large."));
  std::size_t longest = 0;
  for (const auto name : names) longest = std::max(longest, name.size());
  const std::string_view all(text_);
  // At most a literal before each "${" and the placeholder itself, and the
  // rest: one allocation, touched once.
  std::size_t openings = 0;
  for (auto at = all.find("${"); at != std::string_view::npos; at = all.find("${", at + 2)) ++openings;
  pieces_.reserve(2 * openings + 1);
  std::size_t literalStart = 0;
  const auto addLiteral = [&](std::size_t end) {
    if (end > literalStart)
      pieces_.push_back({static_cast<std::uint32_t>(literalStart), static_cast<std::uint32_t>(end - literalStart), -1});
  };
  for (std::size_t at = all.find("${"); at != std::string_view::npos; at = all.find("${", at)) {
    // The closing brace is looked for only as far as the longest name
    // reaches, so that a text of many "${" is still read once.
    const auto window = all.substr(at + 2, longest + 1);
    const auto close = window.find('}');
    std::ptrdiff_t field = -1;
    if (close != std::string_view::npos) {
      const auto name = window.substr(0, close);
      for (std::size_t k = 0; k < names.size(); ++k) {
        if (names[k] == name) field = static_cast<std::ptrdiff_t>(k);
      }
    }
    if (field < 0) {
      at += 2;
      continue;
    }
    addLiteral(at);
    pieces_.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(close + 3),
                       static_cast<std::int32_t>(field)});
    used_[static_cast<std::size_t>(field)] = true;
    at += close + 3;
    literalStart = at;
  }
  addLiteral(all.size());
}

void TemplatePieces::fill(std::string& out, std::span<const std::string> values) const {
  for (const auto& piece : pieces_) {
    if (piece.field < 0) {
      out.append(text_, piece.begin, piece.length);
    } else {
      out += values[static_cast<std::size_t>(piece.field)];
    }
  }
}

void replaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
  if (placeholder.empty()) return;
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace qorvex
