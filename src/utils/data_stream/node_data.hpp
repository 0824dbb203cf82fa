#pragma once
// The decoded data of one node path as it travels through data streams.
// Only the path is needed to route it; the modules derive their payloads.
#include <string>

namespace qorvex {

struct NodeData {
  NodeData() = default;
  explicit NodeData(std::string p) : path(std::move(p)) {}
  virtual ~NodeData() = default;

  std::string path;
};

}  // namespace qorvex
