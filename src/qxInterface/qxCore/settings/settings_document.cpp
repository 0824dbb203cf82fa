#include "qxInterface/qxCore/settings/settings_document.hpp"

#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/user_file.hpp"
#include "utils/filesystem/whole_file.hpp"
#include "utils/text/ascii_case.hpp"
#include "utils/text/system_error_text.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace qorvex {

namespace {

const char* const kAttributes = "<xmlattr>";

// Segments of a node path below its device, or nothing for another device.
std::optional<std::vector<std::string>> segmentsBelowDevice(const std::string& path, const std::string& device) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    segments.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (segments.size() >= 2 && segments[1] != device) return std::nullopt;
  std::size_t first = 0;
  while (first < segments.size() && (segments[first].empty() || segments[first] == device)) ++first;
  segments.erase(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(first));
  return segments;
}

// Skips to just past `end`; npos when it never comes.
std::size_t skipPast(const std::string& text, std::size_t from, const char* end) {
  const std::size_t at = text.find(end, from);
  return at == std::string::npos ? std::string::npos : at + std::strlen(end);
}

// Why a "<!" declaration is refused: an external entity could read other
// files or the network, and any DTD could define entities that expand.
std::string declarationReason(const std::string& text, std::size_t at) {
  const std::size_t end = std::min(text.size(), skipPast(text, at, ">"));
  const std::string declaration = text.substr(at, std::min<std::size_t>(end - at, 4096));
  const bool external = declaration.find("<!ENTITY") != std::string::npos &&
                        (declaration.find("SYSTEM") != std::string::npos ||
                         declaration.find("PUBLIC") != std::string::npos);
  if (external) return "declares an external entity in a document type declaration (DTD)";
  if (text.compare(at, 9, "<!DOCTYPE") == 0) return "holds a document type declaration (DTD)";
  return "holds an entity or other markup declaration";
}

// One pass over the text before anything is built: checks the nesting depth
// (the parser recurses once per level), refuses declarations, and counts the
// nodes the tree will hold (elements, attributes, comments), each of which
// costs some hundred bytes there, against kMaxSettingsNodes. Returns the count.
std::size_t countSettingsMarkup(const std::string& text, const std::string& source) {
  std::size_t depth = 0;
  std::size_t nodes = 0;
  const auto count = [&](std::size_t n) {
    nodes += n;
    if (nodes > kMaxSettingsNodes) {
      QX_THROW(QXException("Unable to read settings file " + source + ": it holds more than " +
                           std::to_string(kMaxSettingsNodes) + " elements, attributes and comments."));
    }
  };
  std::size_t i = 0;
  while (i != std::string::npos && i < text.size()) {
    i = text.find('<', i);
    if (i == std::string::npos) break;
    if (text.compare(i, 4, "<!--") == 0) {
      count(1);
      i = skipPast(text, i + 4, "-->");
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      i = skipPast(text, i + 9, "]]>");
    } else if (text.compare(i, 2, "<!") == 0) {
      QX_THROW(QXException("Unable to read settings file " + source + ": it " + declarationReason(text, i) +
                           ", which settings files never use."));
    } else if (text.compare(i, 2, "<?") == 0) {
      i = skipPast(text, i + 2, "?>");
    } else if (text.compare(i, 2, "</") == 0) {
      if (depth > 0) --depth;
      i = skipPast(text, i + 2, ">");
    } else {
      // A start tag, read as the parser reads it: a name, attributes
      // name="value" (quotes open only there: elsewhere they belong to
      // names), then ">" or "/>". Where the parser would stop with an error,
      // nothing after it is parsed either, and the scan ends.
      const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
      const auto skipSpace = [&](std::size_t at) {
        while (at < text.size() && isSpace(text[at])) ++at;
        return at;
      };
      const auto endOfName = [&](std::size_t at, const char* stops) {
        while (at < text.size() && text[at] != '\0' && !isSpace(text[at]) && std::strchr(stops, text[at]) == nullptr)
          ++at;
        return at;
      };
      std::size_t j = endOfName(i + 1, "/>?");
      if (j == i + 1) break;
      std::size_t attributes = 0;
      for (j = skipSpace(j);;) {
        const std::size_t nameEnd = endOfName(j, "/<>=?!");
        if (nameEnd == j) break;
        j = skipSpace(nameEnd);
        if (j >= text.size() || text[j] != '=') return nodes;
        j = skipSpace(j + 1);
        if (j >= text.size() || (text[j] != '"' && text[j] != '\'')) return nodes;
        const char quote = text[j];
        j = text.find_first_of(std::string{quote, '\0'}, j + 1);
        if (j == std::string::npos || text[j] != quote) return nodes;
        j = skipSpace(j + 1);
        ++attributes;
      }
      const bool empty = text.compare(j, 2, "/>") == 0;
      if (!empty && (j >= text.size() || text[j] != '>')) return nodes;
      count(1 + attributes + (attributes ? 1 : 0));  // attributes live below an <xmlattr> node
      if (!empty && ++depth > kMaxSettingsNesting) {
        QX_THROW(QXException("Unable to read settings file " + source + ": it nests elements deeper than " +
                             std::to_string(kMaxSettingsNesting) + " levels."));
      }
      if (empty) ++j;
      i = j + 1;
    }
  }
  return nodes;
}

// The nodes against what the text's size may hold (see maxSettingsNodes).
void checkSettingsMarkup(const std::string& text, const std::string& source) {
  const std::size_t nodes = countSettingsMarkup(text, source);
  const std::size_t allowed = maxSettingsNodes(text.size());
  if (nodes > allowed) {
    QX_THROW(QXException("Unable to read settings file " + source + ": it holds " + std::to_string(nodes) +
                         " elements, attributes and comments in " + std::to_string(text.size()) +
                         " bytes, more than a text of that size may hold (" + std::to_string(allowed) + ")."));
  }
}

}  // namespace

std::size_t maxSettingsNodes(std::size_t textBytes) {
  const std::size_t fit =
      ((kSettingsMemoryMultiple - kSettingsTextCopies) * textBytes + kSettingsMemoryConstant) / kSettingsNodeBytes;
  return std::min(kMaxSettingsNodes, fit);
}

namespace detail {
SettingsWriteFunction& settingsWriteFunction() {
  static SettingsWriteFunction function = nullptr;  // write(2)
  return function;
}
}  // namespace detail

SettingsTree& writeSettingsHeader(SettingsTree& document, const SettingsBuildVersion& version) {
  SettingsTree* settings = nullptr;
  if (auto found = document.get_child_optional("settings")) {
    settings = &*found;
  } else {
    settings = &document.add_child("settings", SettingsTree());
  }
  settings->put(std::string(kAttributes) + ".format", 6);
  SettingsTree& head = settings->put("head", "");
  head.put("version", std::to_string(version.major) + "." + std::to_string(version.minor));
  head.put("revision", version.revision);
  head.put("modified", static_cast<std::int64_t>(std::time(nullptr)));
  return *settings;
}

SettingsTree* findDeviceSettings(SettingsTree& document, const std::string& key, const std::string& attribute,
                                 const std::string& value) {
  auto settings = document.get_child_optional("settings");
  if (!settings) {
    auto it = document.find(key);
    return it == document.not_found() ? nullptr : &it->second;
  }
  for (auto& child : *settings) {
    if (child.first != key) continue;
    if (child.second.get<std::string>(std::string(kAttributes) + "." + attribute, "unknown") == value)
      return &child.second;
  }
  return nullptr;
}

std::optional<std::string> settingsElementPath(const std::string& nodePath, const std::string& device) {
  auto segments = segmentsBelowDevice(nodePath, device);
  if (!segments) return std::nullopt;
  std::string path;
  for (const auto& s : *segments) {
    if (!path.empty()) path += '.';
    if (!s.empty() && std::isdigit(static_cast<unsigned char>(s[0]))) path += "ch";
    path += s;
  }
  return path;
}

std::optional<std::string> listedPathToElementPath(const std::string& listedPath, const std::string& device) {
  return settingsElementPath(asciiLowerCopy(listedPath), asciiLowerCopy(device));
}

namespace {

// A UTF-16 file (with its byte order mark, or "<" followed by a NUL) would
// otherwise fail as "not valid XML" at its first character, which says
// nothing about what is wrong.
void refuseUtf16(const std::string& text, const std::string& source) {
  const auto starts = [&](std::string_view prefix) { return std::string_view(text).starts_with(prefix); };
  using namespace std::string_view_literals;
  if (starts("\xff\xfe"sv) || starts("\xfe\xff"sv) || starts("<\0"sv) || starts("\0<"sv)) {
    QX_THROW(QXException("Unable to read settings file " + source +
                         ": it is encoded in UTF-16, which is not supported; save it as UTF-8."));
  }
}

[[noreturn]] void refuseSize(std::uint64_t size, const std::string& source) {
  QX_THROW(QXException("Unable to read settings file " + source + ": it is " + std::to_string(size) +
                       " bytes, more than the limit of " + std::to_string(kMaxSettingsFileBytes) + " bytes (" +
                       std::to_string(kMaxSettingsFileBytes >> 20) + " MiB) for a settings file."));
}

}  // namespace

SettingsTree parseSettingsText(const std::string& text, const std::string& source) {
  if (text.size() > kMaxSettingsFileBytes) refuseSize(text.size(), source);
  refuseUtf16(text, source);
  checkSettingsMarkup(text, source);
  SettingsTree tree;
  std::istringstream in(text);
  try {
    boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::trim_whitespace);
  } catch (const boost::property_tree::xml_parser_error& e) {
    QX_THROW(QXException("Unable to read settings file " + source + ": it is not valid XML: " + e.message() +
                         " (line " + std::to_string(e.line()) + ")"));
  }
  return tree;
}

SettingsTree ptreeFromFile(const boost::filesystem::path& file) {
  const std::string name = file.string();
  const UserFileRead read = readUserFile(file, kMaxSettingsFileBytes);
  if (read.error == ENOENT) {
    // No file yet is no settings; a link to nothing is a mistake to report.
    boost::system::error_code ec;
    if (!boost::filesystem::is_symlink(boost::filesystem::symlink_status(file, ec))) return SettingsTree();
  }
  if (read.tooLarge && !read.grew) refuseSize(read.size, name);
  if (!read) QX_THROW(QXException("Unable to read settings file " + name + ": " + read.reason()));
  return parseSettingsText(read.content, name);
}

void ptreeToFile(const SettingsTree& document, const boost::filesystem::path& file) {
  const std::string name = file.string();
  std::ostringstream rendered;
  boost::property_tree::write_xml(rendered, document,
                                  boost::property_tree::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
  const std::string text = rendered.str();

  const WholeFileResult written = replaceFileWhole(file, {}, text, detail::settingsWriteFunction());
  if (!written) QX_THROW(QXException("Unable to write to file " + name + ": " + wholeFileFailureText(written)));
}

}  // namespace qorvex
