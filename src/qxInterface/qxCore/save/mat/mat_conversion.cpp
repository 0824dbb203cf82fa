#include "qxInterface/qxCore/save/mat/mat_conversion.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/nodes/natural_compare.hpp"
#include "qxInterface/qxCore/save/mat/mat_layouts.hpp"
#include "qxInterface/qxCore/save/mat/mattree.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/xml_text.hpp"

#include <map>

namespace qorvex {

namespace {

// One level of the path tree. Fields are kept in natural order with byte
// order breaking ties, so x01 and x1 stay two fields.
struct PathTreeNode {
  std::map<std::string, std::vector<std::unique_ptr<PathTreeNode>>, NaturalLess> fields;
  std::shared_ptr<QxNode> value;
  std::string path;  // the node path whose data is stored here
};

PathTreeNode& child(PathTreeNode& parent, const std::string& name, std::uint64_t index) {
  auto& list = parent.fields[name];
  while (list.size() < index + 1) list.push_back(std::make_unique<PathTreeNode>());
  return *list[index];
}

void warnNotSaved(const std::string& path, const char* reason) {
  QX_LOG(warning) << "MAT file: node " << path << " is not saved: " << reason;
}

std::shared_ptr<MATBase> leafToMat(const PathTreeNode& node) {
  if (!node.value || node.value->empty()) return makeEmptyMatrix();
  MATVisitor visitor;
  node.value->accept(visitor);
  if (!visitor.result) {
    QX_LOG(warning) << "MAT file: node " << node.path << " has no MAT form; saved as an empty matrix.";
    return makeEmptyMatrix();
  }
  const auto bytes = visitor.result->computeByteCounts();
  if (bytes > kMatMaxElementBytes) {
    QX_THROW(QXException("Node " + node.path + " is too large for a MAT level-5 file (" + std::to_string(bytes) +
                         " bytes)."));
  }
  return visitor.result;
}

std::shared_ptr<MATBase> treeNodeToMat(const PathTreeNode& node) {
  if (node.fields.empty()) return leafToMat(node);
  if (node.value) warnNotSaved(node.path, "other node paths continue below it");
  std::vector<std::string> names;
  std::uint64_t longest = 1;
  for (const auto& [name, list] : node.fields) {
    names.push_back(name);
    longest = std::max<std::uint64_t>(longest, list.size());
  }
  auto result = std::make_shared<MATStruct>("", 1, longest, names);
  std::uint64_t f = 0;
  for (const auto& [name, list] : node.fields) {
    for (std::uint64_t j = 0; j < list.size(); ++j) result->setField(0, j, f, treeNodeToMat(*list[j]));
    ++f;
  }
  return result;
}

template <typename T>
void convert(std::shared_ptr<MATBase>& result, qxData<T>& node, bool useLastValue) {
  result = nodeToMat(node, useLastValue, [](const qxDataChunk<T>& chunk, bool typed) { return chunkToMat(chunk, typed); });
}

}  // namespace

std::shared_ptr<MATBase> treeToMat(const CoreNodeTree& tree) {
  if (tree.empty()) return makeEmptyMatrix();
  PathTreeNode root;
  for (const auto& [path, node] : tree) {
    const Branch branch = pathToBranch(path, true, true);
    PathTreeNode* at = &root;
    for (const auto& level : branch) at = &child(*at, level.name, level.index);
    if (at == &root) {
      warnNotSaved(path, "its path holds no name");
      continue;
    }
    if (at->value) warnNotSaved(at->path, ("its field is also reached by " + path).c_str());
    at->value = node;
    at->path = path;
  }
  if (root.fields.empty()) return makeEmptyMatrix();
  return treeNodeToMat(root);
}

void MATVisitor::visit(qxData<BriskDemodulatorVectorData>&) {}
void MATVisitor::visit(qxData<BriskScopeVectorData>&) {}
void MATVisitor::visit(qxData<BriskResultLoggerVectorData>&) {}
void MATVisitor::visit(qxData<BriskWaveformVectorData>&) {}
void MATVisitor::visit(qxData<CoreTriggerSample>& node) { convert(result, node, false); }
void MATVisitor::visit(qxData<CoreCounterSample>& node) { convert(result, node, false); }
void MATVisitor::visit(qxData<CoreImpedanceSample>& node) { convert(result, node, false); }
void MATVisitor::visit(qxData<CoreVectorData>& node) { convert(result, node, false); }
void MATVisitor::visit(qxData<CoreAsyncReply>& node) { convert(result, node, false); }
void MATVisitor::visit(qxData<CoreAdvisorWave>& node) { convert(result, node, false); }
void MATVisitor::visit(qxData<CoreSpectrumWave>& node) { convert(result, node, false); }
void MATVisitor::visit(qxData<CoreSweeperWave>& node) { convert(result, node, false); }
void MATVisitor::visit(qxData<CoreTreeChange>& node) { convert(result, node, false); }
void MATVisitor::visit(qxData<CoreScopeWave>& node) { convert(result, node, false); }
void MATVisitor::visit(qxData<CorePwaWave>& node) { convert(result, node, false); }
void MATVisitor::visit(qxData<CoreComplex>& node) { convert(result, node, true); }
void MATVisitor::visit(qxData<CoreDouble>& node) { convert(result, node, true); }
void MATVisitor::visit(qxData<CoreDioSample>& node) { convert(result, node, false); }
void MATVisitor::visit(qxData<CoreAuxInSample>& node) { convert(result, node, false); }
void MATVisitor::visit(qxData<CoreDemodSample>& node) { convert(result, node, false); }
void MATVisitor::visitReserved() { result = makeEmptyMatrix(); }
void MATVisitor::visit(qxData<CoreInteger>& node) { convert(result, node, true); }
void MATVisitor::visit(qxData<std::string>& node) { convert(result, node, true); }
void MATVisitor::visit(qxData<CoreString>& node) { convert(result, node, true); }
void MATVisitor::visit(QxNodeNone&) { result = makeEmptyMatrix(); }

std::shared_ptr<MATStruct> makeChunkHeaderStruct(const ChunkHeader& h) {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& names = *new std::vector<std::string>{
      "systemtime",   "createdtimestamp", "changedtimestamp", "flags",         "moduleFlags",     "chunksizebytes",
      "name",         "status",           "groupindex",       "color",         "activerow",       "triggernumber",
      "gridrows",     "gridcols",         "gridmode",         "gridoperation", "griddirection",   "gridrepetitions",
      "gridcoldelta", "gridcoloffset",    "gridrowdelta",     "gridrowoffset", "bandwidth",       "center",
      "nenbw"};
  auto s = std::make_shared<MATStruct>("", 1, 1, names);
  std::string name = h.name;
  decodeNumericEntities(name);
  const std::shared_ptr<MATBase> values[] = {
      makeUint64Scalar(h.systemtime),       makeUint64Scalar(h.createdtimestamp), makeUint64Scalar(h.changedtimestamp),
      makeUint32Scalar(h.flags),            makeUint32Scalar(h.moduleflags),      makeUint64Scalar(h.chunksizebytes),
      makeStringElement(name),              makeUint32Scalar(h.status),           makeUint32Scalar(h.groupindex),
      makeUint32Scalar(h.color),            makeUint32Scalar(h.activerow),        makeUint64Scalar(h.triggernumber),
      makeUint32Scalar(h.gridrows),         makeUint32Scalar(h.gridcols),         makeUint32Scalar(h.gridmode),
      makeUint32Scalar(h.gridoperation),    makeUint32Scalar(h.griddirection),    makeUint32Scalar(h.gridrepetitions),
      makeDoubleScalar(h.gridcoldelta),     makeDoubleScalar(h.gridcoloffset),    makeDoubleScalar(h.gridrowdelta),
      makeDoubleScalar(h.gridrowoffset),    makeDoubleScalar(h.bandwidth),        makeDoubleScalar(h.center),
      makeDoubleScalar(h.nenbw)};
  for (std::size_t f = 0; f < names.size(); ++f) s->setField(0, 0, f, values[f]);
  return s;
}

std::shared_ptr<MATStruct> makeLossFlagStruct(const SampleLossState& chunk) {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& names = *new std::vector<std::string>{"trigger",    "dataloss",         "blockloss",
                                                           "ratechange", "invalidtimestamp", "mindelta"};
  auto s = std::make_shared<MATStruct>("", 1, 1, names);
  s->setField(0, 0, 0, makeUint64Scalar(chunk.trigger));
  s->setField(0, 0, 1, makeLogicalScalar(chunk.dataloss));
  s->setField(0, 0, 2, makeLogicalScalar(chunk.blockloss));
  s->setField(0, 0, 3, makeLogicalScalar(chunk.ratechange));
  s->setField(0, 0, 4, makeLogicalScalar(chunk.invalidtimestamp));
  s->setField(0, 0, 5, makeUint64Scalar(chunk.mindelta));
  if (chunk.dataloss) QX_LOG(warning) << "Data loss detected. Check data loss indicators.";
  if (chunk.invalidtimestamp) QX_LOG(warning) << "Timestamp delta detected. Timestamp data may be invalid.";
  return s;
}

std::shared_ptr<MATBase> makeUint8Scalar(std::uint8_t value) { return std::make_shared<MATArray<std::uint8_t>>("", value); }
std::shared_ptr<MATBase> makeUint32Scalar(std::uint32_t value) {
  return std::make_shared<MATArray<std::uint32_t>>("", value);
}
std::shared_ptr<MATBase> makeUint64Scalar(std::uint64_t value) { return makeMatrix<std::uint64_t>(1, 1, {value}); }
std::shared_ptr<MATBase> makeDoubleScalar(double value) { return makeMatrix<double>(1, 1, {value}); }
std::shared_ptr<MATBase> makeLogicalScalar(bool value) { return std::make_shared<MATLogicArray>("", value); }
std::shared_ptr<MATBase> makeStringElement(const std::string& text) { return std::make_shared<MATString>("", text); }

}  // namespace qorvex
