#pragma once
// Named synthetic result trees for the file-writer tests, with the values
// every writer must reproduce as JSON (node path -> type, module flag and
// the records of each chunk, field by field).
#include "qxInterface/qxCore/nodes/core_node_tree.hpp"

#include <boost/json/value.hpp>

#include <string>
#include <vector>

namespace qorvex::test {

struct SaveFixtureCase {
  CoreNodeTree tree;
  boost::json::object expected;  // path -> {"type", "module", "chunks": [[{field: value}]]}
};

// "samples": every sample, value and text type, module and raw nodes, empty
// chunks, texts holding separators, quotes and newlines.
// "waves": sweeper, advisor, spectrum, scope (typed and plain), PWA, vectors.
// "grid": demodulator, impedance, double and scope nodes with full and
// partial 4 x 3 grids, forward and bidirectional.
// "hostile": node paths that try to leave the save directory.
// "impedance": one impedance node and a sweeper node for ZView.
// "nul": a text node and a byte array node whose values hold NUL bytes.
// "long": demodulator nodes of hundreds of thousands of samples, listed in
// the JSON by chunk sizes only ("sizes" instead of "chunks").
SaveFixtureCase makeSaveFixtureCase(const std::string& name);
std::vector<std::string> saveFixtureCaseNames();

}  // namespace qorvex::test
