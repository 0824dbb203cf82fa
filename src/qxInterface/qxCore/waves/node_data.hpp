#pragma once
// Decoded data of one path on its way from a received event to a node, the
// visitor through which it is read, and the per-path decoder interface.
#include <qorvex/records.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/waves/brisk_vector_data.hpp"
#include "qxInterface/qxCore/waves/core_vector_data.hpp"

namespace qorvex {

class NodeDataVisitor {
public:
  virtual ~NodeDataVisitor() = default;
  virtual void visit(std::vector<BriskDemodulatorVectorData>& values) = 0;
  virtual void visit(std::vector<BriskScopeVectorData>& values) = 0;
  virtual void visit(std::vector<BriskResultLoggerVectorData>& values) = 0;
  virtual void visit(std::vector<BriskWaveformVectorData>& values) = 0;
  virtual void visit(std::vector<CoreVectorData>& values) = 0;
  virtual void visit(std::vector<CoreDemodSample>& values) = 0;
  virtual void visit(const QXEvent& event) = 0;
};

// A visitor that ignores every kind it does not override.
class NodeDataVisitorBase : public NodeDataVisitor {
public:
  void visit(std::vector<BriskDemodulatorVectorData>&) override {}
  void visit(std::vector<BriskScopeVectorData>&) override {}
  void visit(std::vector<BriskResultLoggerVectorData>&) override {}
  void visit(std::vector<BriskWaveformVectorData>&) override {}
  void visit(std::vector<CoreVectorData>&) override {}
  void visit(std::vector<CoreDemodSample>&) override {}
  void visit(const QXEvent&) override {}
};

class NodeData {
public:
  explicit NodeData(std::string path) : path(std::move(path)) {}
  NodeData(const NodeData&) = delete;
  NodeData& operator=(const NodeData&) = delete;
  virtual ~NodeData() = default;
  virtual void accept(NodeDataVisitor& visitor) = 0;

  std::string path;  // lower-cased path of the event it came from
};

namespace detail {

template <typename T>
class NodeDataHolder final : public NodeData {
public:
  NodeDataHolder(std::string path, std::vector<T> values) : NodeData(std::move(path)), values(std::move(values)) {}
  void accept(NodeDataVisitor& visitor) override { visitor.visit(values); }

  std::vector<T> values;
};

// Refers to the session's event buffer: valid only until the session polls again.
class QxEventHolder final : public NodeData {
public:
  QxEventHolder(std::string path, const QXEvent& event) : NodeData(std::move(path)), event(&event) {}
  // Refers to no event until one is set.
  explicit QxEventHolder(std::string path) : NodeData(std::move(path)), event(nullptr) {}
  void accept(NodeDataVisitor& visitor) override { visitor.visit(*event); }

  const QXEvent* event;
};

// Turns the events of one path into NodeData; empty while a multi-event
// transfer is incomplete.
class QxEventProcessor {
public:
  virtual ~QxEventProcessor() = default;
  virtual std::unique_ptr<NodeData> process(const QXEvent& event) = 0;
};

}  // namespace detail
}  // namespace qorvex
