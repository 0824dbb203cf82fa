#include "io/protocol/session/binmsg/client/reply_path.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/path/wildcard_paths.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <string>

namespace qorvex {

bool replyNamesRequestedPath(const NodePath& requested, std::string_view replied) {
  const std::string& path = requested.str();
  if (path.find('*') != std::string::npos)
    return regexMatchString(std::string(replied), subtreePathRegex(path));
  if (path == "/") return true;
  if (!boost::algorithm::istarts_with(replied, path)) return false;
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
