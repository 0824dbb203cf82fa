#include "utils/path/path_utils.hpp"

#include "utils/path/path_expressions.hpp"
#include "utils/text/ascii_case.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/regex.hpp>

namespace qorvex {
namespace {

// The whole text is one or more double-quoted names separated by ", ", then
// ": " and anything. A hand-written matcher: the expression engines recurse
// per character on the tail and run out of stack on long texts.
bool startsWithQuotedNameList(const std::string& text) {
  std::size_t pos = 0;
  auto quotedName = [&]() {
    if (pos >= text.size() || text[pos] != '"') return false;
    const std::size_t close = text.find('"', pos + 1);
    if (close == std::string::npos || close == pos + 1) return false;
    pos = close + 1;
    return true;
  };
  if (!quotedName()) return false;
  while (text.compare(pos, 3, ", \"") == 0) {
    const std::size_t before = pos;
    pos += 2;
    if (!quotedName()) {
      pos = before;
      break;
    }
  }
  return text.compare(pos, 2, ": ") == 0;
}

}  // namespace

std::string firstPathLevel(const std::string& path) {
  if (path.size() < 2) return {};
  const std::size_t end = path.find('/', 1);
  return path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

std::string joinNodePath(const std::string& deviceId, const std::string& subPath) {
  std::string out = "/" + deviceId;
  if (subPath.empty() || subPath.front() != '/') out += '/';
  return out + subPath;
}

std::string normalizedPathCopy(const std::string& text) {
  std::string out = boost::algorithm::trim_copy(text);
  if (out.empty()) return out;
  if (out.find_first_not_of('/') == std::string::npos) return {};
  if (out.front() != '/') out.insert(out.begin(), '/');
  if (out.back() == '/') out.pop_back();
  return asciiUpperCopy(out);
}

bool isDemodPath(const std::string& path) { return asciiUpperCopy(path).find("/DEMODS/") != std::string::npos; }

bool hasDeviceOrServerRoot(const std::string& path) {
  return boost::regex_search(path, deviceOrServerRootRegex());
}

std::string stripDeviceOrServerRoot(const std::string& path) {
  return boost::regex_replace(path, deviceOrServerRootRegex(), "");
}

bool isDeviceId(const std::string& text) {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& deviceId = *new boost::regex("dev[0-9]+", boost::regex::perl | boost::regex::icase);
  return boost::regex_match(text, deviceId);
}

bool areDeviceIdsValid(const std::vector<std::string>& ids) { return allAreDeviceIds(ids); }

bool isDeviceListValid(const std::string& text) {
  if (text.empty()) return true;
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, text, boost::algorithm::is_any_of(","), boost::algorithm::token_compress_on);
  return allAreDeviceIds(pieces);
}

bool containsComma(const std::string& text) { return text.find(',') != std::string::npos; }

std::vector<std::string> splitOnCommaOrNewline(const std::string& text) {
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, text, boost::algorithm::is_any_of(",\n"));
  std::vector<std::string> out;
  for (std::string& piece : pieces) {
    boost::algorithm::trim(piece);
    if (!piece.empty()) out.push_back(std::move(piece));
  }
  return out;
}

std::string wrapHelpText(const std::string& text, std::size_t width, std::size_t indent, const std::string& label) {
  std::string out;
  std::size_t continuationIndent = indent;
  if (label.empty()) {
    out = text;
  } else {
    const char* separator = startsWithQuotedNameList(text) ? " = " : ": ";
    out = std::string(indent, ' ') + label + separator + text;
    continuationIndent = indent + label.size() + 2;
  }
  const std::string lineBreak = "\n" + std::string(continuationIndent, ' ');

  // The last space seen; index 0 is never a candidate, so 0 means none.
  std::size_t candidateIndex = 0;
  std::size_t candidateColumn = 0;
  std::size_t column = 0;
  // A break never happens before the end of the last inserted line break:
  // breaking inside a fresh continuation indent would only insert another one,
  // and with an indent near the width that never ends. Elsewhere the scan
  // keeps its plain rule, which revisits the characters after a break.
  std::size_t firstBreakable = 0;
  for (std::size_t i = 0; i < out.size(); ++i, ++column) {
    if (out[i] != ' ') continue;
    if (column > width && candidateIndex != 0 && candidateIndex >= firstBreakable) {
      out.replace(candidateIndex, 1, lineBreak);
      column -= candidateColumn;
      firstBreakable = candidateIndex + lineBreak.size();
      candidateIndex = 0;
    } else {
      candidateIndex = i;
      candidateColumn = column;
    }
  }
  return out;
}

}  // namespace qorvex
