#pragma once
// The visitor over node element types: code that needs a node's concrete
// element type (the Python and C conversions, the file writers) reaches it
// through QxNode::accept. Operation order is fixed; position 20 is reserved
// and dispatched by no node, visitors give it a body of their own.
#include <string>

namespace qorvex {

template <typename T>
class qxData;
class QxNodeNone;

class BriskDemodulatorVectorData;
class BriskScopeVectorData;
class BriskResultLoggerVectorData;
class BriskWaveformVectorData;
struct CoreTriggerSample;
struct CoreCounterSample;
struct CoreImpedanceSample;
class CoreVectorData;
struct CoreAsyncReply;
class CoreAdvisorWave;
class CoreSpectrumWave;
class CoreSweeperWave;
struct CoreTreeChange;
struct CoreScopeWave;
struct CorePwaWave;
struct CoreComplex;
struct CoreDouble;
struct CoreDioSample;
struct CoreAuxInSample;
struct CoreDemodSample;
struct CoreInteger;
struct CoreString;

class CoreNodeVisitor {
public:
  virtual ~CoreNodeVisitor() = default;

  virtual void visit(qxData<BriskDemodulatorVectorData>& node) = 0;   // 0
  virtual void visit(qxData<BriskScopeVectorData>& node) = 0;         // 1
  virtual void visit(qxData<BriskResultLoggerVectorData>& node) = 0;  // 2
  virtual void visit(qxData<BriskWaveformVectorData>& node) = 0;      // 3
  virtual void visit(qxData<CoreTriggerSample>& node) = 0;            // 4
  virtual void visit(qxData<CoreCounterSample>& node) = 0;            // 5
  virtual void visit(qxData<CoreImpedanceSample>& node) = 0;          // 6
  virtual void visit(qxData<CoreVectorData>& node) = 0;               // 7
  virtual void visit(qxData<CoreAsyncReply>& node) = 0;               // 8
  virtual void visit(qxData<CoreAdvisorWave>& node) = 0;              // 9
  virtual void visit(qxData<CoreSpectrumWave>& node) = 0;             // 10
  virtual void visit(qxData<CoreSweeperWave>& node) = 0;              // 11
  virtual void visit(qxData<CoreTreeChange>& node) = 0;               // 12
  virtual void visit(qxData<CoreScopeWave>& node) = 0;                // 13
  virtual void visit(qxData<CorePwaWave>& node) = 0;                  // 14
  virtual void visit(qxData<CoreComplex>& node) = 0;                  // 15
  virtual void visit(qxData<CoreDouble>& node) = 0;                   // 16
  virtual void visit(qxData<CoreDioSample>& node) = 0;                // 17
  virtual void visit(qxData<CoreAuxInSample>& node) = 0;              // 18
  virtual void visit(qxData<CoreDemodSample>& node) = 0;              // 19
  virtual void visitReserved() = 0;                                   // 20
  virtual void visit(qxData<CoreInteger>& node) = 0;                  // 21
  virtual void visit(qxData<std::string>& node) = 0;                  // 22
  virtual void visit(qxData<CoreString>& node) = 0;                   // 23
  virtual void visit(QxNodeNone& node) = 0;                           // 24
};

}  // namespace qorvex
