#pragma once
// The server's node tree: one entry per leaf with its kind, access, limits and
// current value. Branches are implied by the leaf paths.
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simserver/value_types.hpp"

namespace qorvex::simserver {

enum class NodeKind {
  doubleValue,
  integerValue,
  string,       // text; optionally restricted to keywords
  complex,
  vector,
  program,      // reads as the free program memory (integer), takes the program bytes
  demodSample,  // streams
  auxInSample,
  dioSample,
  counterSample,
  impedanceSample,
  scopeWave,
  pidErrorSample,  // doubles with timestamp
};

bool isStreaming(NodeKind kind);

enum Access : unsigned { readable = 1, writable = 2, setting = 4 };

// What a set does besides storing the (clamped) value.
// impedanceImage: a calibration image for the analyser; impedanceFreqLimit:
// the frequency limits the analyser uses from then on; mdsGroup, mdsSync:
// the sync groups' claims and the sync model's nodes; awgElfData,
// awgElfProgress: a sequencer image written and its load followed.
enum class SetHook { none, demodRate, echo, awgSweepValue, awgSweepEnable, impedanceImage, impedanceFreqLimit,
                     mdsGroup, mdsSync, awgElfData, awgElfProgress };

struct NodeSpec {
  std::string path;  // absolute, lower case
  NodeKind kind = NodeKind::doubleValue;
  unsigned access = readable;
  double minimum = -std::numeric_limits<double>::infinity();
  double maximum = std::numeric_limits<double>::infinity();
  // String nodes: the only texts accepted (empty: any). Integer nodes: texts
  // that a bytes set may use in place of the value i.
  std::vector<std::string> keywords;
  // Vector nodes: the element type they take (none: any).
  std::optional<VectorElementType> elementType;
  SetHook hook = SetHook::none;
  std::string unit;
  std::string description;
};

struct NodeValue {
  double number = 0;  // doubles
  std::int64_t integer = 0;
  std::string text;  // strings, program bytes
  std::complex<double> complex;
  std::vector<std::uint8_t> vector;  // raw element bytes
  VectorElementType elementType = VectorElementType::float64;
  std::uint64_t timestamp = 0;  // device ticks of the last change
};

struct Node {
  NodeSpec spec;
  NodeValue value;
};

// Listing flags as the client passes them.
namespace listflag {
enum : std::uint32_t {
  recursive = 1, absolute = 2, leavesOnly = 4, settingsOnly = 8, streamingOnly = 16, subscribedOnly = 32,
  baseChannel = 64, getOnly = 128, excludeStreaming = 0x100000, excludeVectors = 0x1000000,
};
}

class NodeTree {
public:
  void add(NodeSpec spec, NodeValue initial = {});
  Node* find(std::string_view path);
  const Node* find(std::string_view path) const;
  bool isBranch(std::string_view path) const;

  // Leaves selected by one path expression: the leaf itself, every leaf below a
  // branch, or every leaf matching a wildcard pattern ('*' matches any text).
  std::vector<Node*> leaves(std::string_view expression);

  // Names as a list request returns them, in tree order; for comma-joined
  // expressions each expression's names in turn, every name once.
  std::vector<std::string> list(std::string_view expression, std::uint32_t flags,
                                const std::function<bool(const std::string&)>& isSubscribed) const;

  const std::map<std::string, Node, std::less<>>& nodes() const { return nodes_; }

  // Lower case, trimmed, no trailing '/' (the root is the empty text).
  static std::string normalize(std::string_view expression);
  static bool globMatch(std::string_view pattern, std::string_view text);

private:
  std::map<std::string, Node, std::less<>> nodes_;
};

}  // namespace qorvex::simserver
