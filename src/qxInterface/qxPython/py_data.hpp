#pragma once
// Conversion of node data into Python objects: one chunk of samples becomes
// a dict of NumPy column arrays, records that do not fit columns become lists
// of dicts, whole result sets become flat or nested dicts. Runs with the
// interpreter lock held; arrays never share memory with node data.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

#include "qxInterface/qxCore/nodes/chunk_header.hpp"
#include "qxInterface/qxCore/nodes/core_node_tree.hpp"
#include "qxInterface/qxCore/nodes/core_node_visitor.hpp"
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/qx_node.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/core_vector_data.hpp"
#include "qxInterface/qxPython/checked_objects.hpp"
#include "qxInterface/qxPython/demod_columns.hpp"

namespace qorvex::python {

namespace py = pybind11;

// The dict every chunk conversion starts from ("header" first when the chunk
// header is valid) and the shape of its column arrays.
struct ChunkDictSeed {
  py::dict dict = newDict();
  std::vector<py::ssize_t> shape;
};

// Shape (count), or (gridrows, gridcols) when the header declares a grid whose
// size matches `count`; a grid that does not match the data is not trusted.
ChunkDictSeed makeChunkDict(const std::shared_ptr<ChunkHeader>& header, std::size_t count);
py::dict chunkHeaderToDict(const ChunkHeader& header);
// The data-loss indicators of a chunk; logs data loss and invalid timestamps.
py::dict chunkTimeDict(const SampleLossState& state);
// A vector's bytes as a 1-D array of its element type, or a str for asciiz.
py::object vectorElementsToPython(std::uint32_t elementType, const ByteBuffer* bytes);

// Strict UTF-8 text; invalid bytes end in "Could not allocate string object!".
py::str textToPython(const std::string& text);
// Text that came from the server (a value, a path): a str, or when it is not
// UTF-8 the bytes as they came, so that it costs nothing else of a poll.
py::object receivedTextToPython(const char* data, std::size_t size);
py::list textListToPython(const std::vector<std::string>& texts);
py::array doublesToPython(const std::vector<double>& values);
py::array scalarToPython(double value);

// A demodulator chunk's dict with the columns filled from its samples (the
// chunk's own records are not read): header, columns, "time".
py::dict demodChunkToPython(const qxDataChunk<CoreDemodSample>& chunk, DemodColumns& columns);

py::dict sampleToPython(const CoreDemodSample& sample);
py::dict sampleToPython(const CoreAuxInSample& sample);
py::dict sampleToPython(const CoreDioSample& sample);

// Turns one node into one Python object (the last chunk, or a list of all
// chunks for module result nodes; [] for a node without chunks).
class PythonVisitor final : public CoreNodeVisitor {
public:
  PythonVisitor(QxNode& node, bool debug);
  py::object result;

  void visit(qxData<BriskDemodulatorVectorData>& node) override;
  void visit(qxData<BriskScopeVectorData>& node) override;
  void visit(qxData<BriskResultLoggerVectorData>& node) override;
  void visit(qxData<BriskWaveformVectorData>& node) override;
  void visit(qxData<CoreTriggerSample>& node) override;
  void visit(qxData<CoreCounterSample>& node) override;
  void visit(qxData<CoreImpedanceSample>& node) override;
  void visit(qxData<CoreVectorData>& node) override;
  void visit(qxData<CoreAsyncReply>& node) override;
  void visit(qxData<CoreAdvisorWave>& node) override;
  void visit(qxData<CoreSpectrumWave>& node) override;
  void visit(qxData<CoreSweeperWave>& node) override;
  void visit(qxData<CoreTreeChange>& node) override;
  void visit(qxData<CoreScopeWave>& node) override;
  void visit(qxData<CorePwaWave>& node) override;
  void visit(qxData<CoreComplex>& node) override;
  void visit(qxData<CoreDouble>& node) override;
  void visit(qxData<CoreDioSample>& node) override;
  void visit(qxData<CoreAuxInSample>& node) override;
  void visit(qxData<CoreDemodSample>& node) override;
  void visitReserved() override;
  void visit(qxData<CoreInteger>& node) override;
  void visit(qxData<std::string>& node) override;
  void visit(qxData<CoreString>& node) override;
  void visit(QxNodeNone& node) override;

private:
  bool debug_;
};

// Results of `get` in the session's order: an OrderedDict keyed by node path
// (flat) or nested dicts by path level. The nested form takes the nodes.
py::object nodeListToPython(std::vector<std::shared_ptr<QxNode>>& nodes, bool flat, bool debug);
// Results keyed by path (poll, module get and read): a dict or nested dicts.
py::object nodeMapToPython(const CoreNodeTree& nodes, bool flat, bool debug);
// The same, letting go of the nodes: each node's samples go as soon as they
// are converted, so that the nodes and their arrays are never all alive
// together; the paths stay in `nodes`, with null nodes. Nodes whose samples a
// poll already moved into columns take those.
//
// A conversion that fails (no memory) loses no node: those not converted stay
// in `nodes` and `failed`, when given, gets what was converted (the entries
// of `nodes` left null), so that the caller can keep both.
class DemodColumnPoll;
struct PartialConversion {
  py::object result;  // null when nothing was converted
  bool flat = true;
};
py::object releaseNodeMapToPython(CoreNodeTree& nodes, bool flat, bool debug, DemodColumnPoll* taken = nullptr,
                                  PartialConversion* failed = nullptr);
inline py::object nodeMapToPython(CoreNodeTree&& nodes, bool flat, bool debug) {
  return releaseNodeMapToPython(nodes, flat, debug);
}

}  // namespace qorvex::python
