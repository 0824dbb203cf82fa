#include "qxAWG/qxAWGCompilerLib/core/source_text.hpp"

#include <algorithm>

namespace qorvex::awg {

std::string normalizeLineEndings(std::string text) {
  if (text.find("\r\n") != std::string::npos) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      out.push_back(text[i]);
    }
    return out;
  }
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

std::vector<std::string_view> lineViews(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace qorvex::awg
