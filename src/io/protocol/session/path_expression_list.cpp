#include "io/protocol/session/path_expression_list.hpp"

namespace qorvex {

PathExpressionList PathExpressionList::fromCommaSeparated(const std::string& text) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    paths.push_back(NodePath(piece).str());
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return PathExpressionList(std::move(paths));
}

const std::string& PathExpressionList::joined() {
  if (!joined_) {
    if (paths_.empty()) {
      joined_ = "/";
    } else {
      std::string out;
      for (std::size_t i = 0; i < paths_.size(); ++i) {
        if (i) out += ',';
        out += paths_[i];
      }
      joined_ = std::move(out);
    }
  }
  return *joined_;
}

}  // namespace qorvex
