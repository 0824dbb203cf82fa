#pragma once
// Writes one node into its CSVFile: one line per record (per column for the
// wave types), the header file of module nodes, and the structure entry.
#include "qxInterface/qxCore/nodes/core_node_visitor.hpp"

#include <memory>
#include <string>

namespace qorvex {

class CSVFile;
class QxNode;

class CSVNodeVisitor final : public CoreNodeVisitor {
public:
  CSVNodeVisitor(std::string directory, std::shared_ptr<CSVFile> file);

  // Visits the node; the node's files are closed however the visit ends.
  void write(QxNode& node);

  void visit(qxData<BriskDemodulatorVectorData>&) override {}
  void visit(qxData<BriskScopeVectorData>&) override {}
  void visit(qxData<BriskResultLoggerVectorData>&) override {}
  void visit(qxData<BriskWaveformVectorData>&) override {}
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
  void visitReserved() override {}
  void visit(qxData<CoreInteger>& node) override;
  void visit(qxData<std::string>& node) override;
  void visit(qxData<CoreString>& node) override;
  void visit(QxNodeNone&) override {}

private:
  template <typename T>
  void writeNode(qxData<T>& node, bool writeLastValue);
  template <typename T>
  void writeWaves(qxData<T>& node);

  std::string directory_;
  std::shared_ptr<CSVFile> file_;
};

}  // namespace qorvex
