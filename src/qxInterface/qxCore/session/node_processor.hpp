#pragma once
// Finishes Brisk vector nodes with device information: sample spacing in
// device ticks for demodulator vectors, scaled samples for scope vectors.
// Every other node type passes unchanged.
#include "qxInterface/qxCore/nodes/skipping_node_visitor.hpp"

namespace qorvex {

class ClientSession;

class Processor final : public SkippingNodeVisitor {
public:
  explicit Processor(ClientSession& session) : session_(&session) {}

  void visit(qxData<BriskDemodulatorVectorData>& node) override;
  void visit(qxData<BriskScopeVectorData>& node) override;

private:
  ClientSession* session_;
};

}  // namespace qorvex
