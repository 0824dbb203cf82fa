#pragma once
// A node visitor that passes over every element type; visitors that act on
// a few types derive from it and override only those.
#include "qxInterface/qxCore/nodes/core_node_visitor.hpp"

namespace qorvex {

class SkippingNodeVisitor : public CoreNodeVisitor {
public:
  void visit(qxData<BriskDemodulatorVectorData>&) override {}
  void visit(qxData<BriskScopeVectorData>&) override {}
  void visit(qxData<BriskResultLoggerVectorData>&) override {}
  void visit(qxData<BriskWaveformVectorData>&) override {}
  void visit(qxData<CoreTriggerSample>&) override {}
  void visit(qxData<CoreCounterSample>&) override {}
  void visit(qxData<CoreImpedanceSample>&) override {}
  void visit(qxData<CoreVectorData>&) override {}
  void visit(qxData<CoreAsyncReply>&) override {}
  void visit(qxData<CoreAdvisorWave>&) override {}
  void visit(qxData<CoreSpectrumWave>&) override {}
  void visit(qxData<CoreSweeperWave>&) override {}
  void visit(qxData<CoreTreeChange>&) override {}
  void visit(qxData<CoreScopeWave>&) override {}
  void visit(qxData<CorePwaWave>&) override {}
  void visit(qxData<CoreComplex>&) override {}
  void visit(qxData<CoreDouble>&) override {}
  void visit(qxData<CoreDioSample>&) override {}
  void visit(qxData<CoreAuxInSample>&) override {}
  void visit(qxData<CoreDemodSample>&) override {}
  void visitReserved() override {}
  void visit(qxData<CoreInteger>&) override {}
  void visit(qxData<std::string>&) override {}
  void visit(qxData<CoreString>&) override {}
  void visit(QxNodeNone&) override {}
};

}  // namespace qorvex
