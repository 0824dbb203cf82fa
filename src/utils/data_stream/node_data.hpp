#pragma once
// A plain routable datum: only the node path its data belongs to. The
// decoded node data of the data layer route the same way by their own path.
#include <string>

namespace qorvex::data_stream {

struct NodeData {
  NodeData() = default;
  explicit NodeData(std::string p) : path(std::move(p)) {}
  virtual ~NodeData() = default;

  std::string path;
};

}  // namespace qorvex::data_stream
