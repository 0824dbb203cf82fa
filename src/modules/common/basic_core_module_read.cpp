// Reading module results: the whole tree at once, or node by node through
// the read cursor of the C interface.
#include "modules/common/basic_core_module.hpp"

#include "qxInterface/qxCore/nodes/core_node_visitor.hpp"
#include "qxInterface/qxCore/nodes/node_element_types.hpp"

#include <cstring>

namespace qorvex {

namespace {

class ValueTypeVisitor final : public CoreNodeVisitor {
public:
  std::uint32_t code = 0;

  void visit(qxData<BriskDemodulatorVectorData>&) override { code = 0; }
  void visit(qxData<BriskScopeVectorData>&) override { code = 0; }
  void visit(qxData<BriskResultLoggerVectorData>&) override { code = 0; }
  void visit(qxData<BriskWaveformVectorData>&) override { code = 0; }
  void visit(qxData<CoreTriggerSample>&) override { code = 47; }
  void visit(qxData<CoreCounterSample>&) override { code = 46; }
  void visit(qxData<CoreImpedanceSample>&) override { code = 68; }
  void visit(qxData<CoreVectorData>&) override { code = 67; }
  void visit(qxData<CoreAsyncReply>&) override { code = 50; }
  void visit(qxData<CoreAdvisorWave>&) override { code = 66; }
  void visit(qxData<CoreSpectrumWave>&) override { code = 65; }
  void visit(qxData<CoreSweeperWave>&) override { code = 64; }
  void visit(qxData<CoreTreeChange>& n) override { code = n.isTimestamped() ? 48 : 16; }
  void visit(qxData<CoreScopeWave>& n) override { code = n.isTimestamped() ? 36 : 4; }
  void visit(qxData<CorePwaWave>&) override { code = 8; }
  void visit(qxData<CoreComplex>&) override { code = 34; }
  void visit(qxData<CoreDouble>& n) override { code = n.isTimestamped() ? 32 : 1; }
  void visit(qxData<CoreDioSample>&) override { code = 6; }
  void visit(qxData<CoreAuxInSample>&) override { code = 5; }
  void visit(qxData<CoreDemodSample>&) override { code = 3; }
  void visitReserved() override {}
  void visit(qxData<CoreInteger>& n) override { code = n.isTimestamped() ? 33 : 2; }
  void visit(qxData<std::string>& n) override { code = n.isTimestamped() ? 38 : 7; }
  void visit(qxData<CoreString>& n) override { code = n.isTimestamped() ? 38 : 7; }
  void visit(QxNodeNone&) override {}
};

}  // namespace

std::uint32_t moduleNodeValueType(QxNode& node) {
  ValueTypeVisitor visitor;
  node.accept(visitor);
  return visitor.code;
}

std::vector<double> coreVectorDataToDoubles(const CoreVectorData& vector) {
  const auto& data = vector.data();
  if (!data) return {};
  std::vector<double> out;
  if (vector.elementType == 7) {
    const std::size_t n = data->size() / sizeof(float);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      float f;
      std::memcpy(&f, data->data() + i * sizeof(float), sizeof f);
      out.push_back(f);
    }
  } else if (vector.elementType == 8) {
    out.resize(data->size() / sizeof(double));
    if (!out.empty()) std::memcpy(out.data(), data->data(), out.size() * sizeof(double));
  }
  return out;
}

void BasicCoreModule::doRead(CoreNodeTree& tree) {
  reapSetQueue();
  flushSetQueue();
  reapSetQueue();
  readSpecifics(tree);
  std::lock_guard lock(paramMutex);
  for (const auto& [path, param] : params) param->collectUpdate(tree);
}

void BasicCoreModule::doReadToCursor(const std::string& path) {
  if (path.empty()) {
    read(readBuffer);
  } else {
    readBuffer.clear();
    readBuffer = get(path);
  }
  cursorState = 1;
}

void BasicCoreModule::doSelectNextNode(std::string& path, std::uint32_t& valueType, std::uint64_t& chunks) {
  if (cursorState == 1) {
    cursorState = 2;
    cursor = readBuffer.begin();
  } else if (cursorState != 2 || cursor == readBuffer.end()) {
    QX_THROW(ApiNotFoundException(path));
  } else {
    ++cursor;
  }
  if (cursor == readBuffer.end()) QX_THROW(ApiNotFoundException(path));
  path = cursor->first;
  valueType = cursor->second ? moduleNodeValueType(*cursor->second) : 0;
  chunks = cursor->second ? cursor->second->chunkCount() : 0;
}

const CoreNodeTree::value_type& BasicCoreModule::doCurrentNode() {
  if (cursorState != 2 || cursor == readBuffer.end()) QX_THROW(ApiNotFoundException(""));
  return *cursor;
}

}  // namespace qorvex
