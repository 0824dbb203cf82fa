#pragma once
// Finishes Brisk vector nodes with device information: sample spacing in
// device ticks for demodulator vectors, scaled samples for scope vectors.
// Every other node type passes unchanged.
#include "qxInterface/qxCore/nodes/core_node_visitor.hpp"

namespace qorvex {

class ClientSession;

class Processor final : public CoreNodeVisitor {
public:
  explicit Processor(ClientSession& session) : session_(&session) {}

  void visit(qxData<BriskDemodulatorVectorData>& node) override;
  void visit(qxData<BriskScopeVectorData>& node) override;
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

private:
  ClientSession* session_;
};

}  // namespace qorvex
