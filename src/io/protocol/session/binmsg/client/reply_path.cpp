#include "io/protocol/session/binmsg/client/reply_path.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/path/wildcard_paths.hpp"

#include <cctype>
#include <string>

namespace qorvex {

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

bool replyNamesRequestedPath(const NodePath& requested, std::string_view replied) {
  const std::string& path = requested.str();
  if (path.find('*') != std::string::npos)
    return regexMatchString(std::string(replied), subtreePathRegex(path));
  if (path == "/") return true;
  if (replied.size() < path.size() || !equalIgnoringCase(replied.substr(0, path.size()), path)) return false;
  return replied.size() == path.size() || replied[path.size()] == '/';
}

void checkReplyPath(const NodePath& requested, std::string_view replied) {
  if (replyNamesRequestedPath(requested, replied)) return;
  const std::string text = "The data server answered a request for node '" + requested.str() + "' with node '" +
                           std::string(replied) + "'.";
  QX_LOG(error) << text;
  QX_THROW(QXException(text));
}

}  // namespace qorvex
