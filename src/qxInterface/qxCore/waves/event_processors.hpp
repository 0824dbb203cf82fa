#pragma once
// The per-path decoders of received events: plain events pass as they are,
// vector transfers are assembled and the Brisk vectors typed.
#include <memory>
#include <string>

#include "qxInterface/qxCore/waves/node_data.hpp"
#include "qxInterface/qxCore/waves/poll_session.hpp"

namespace qorvex::detail {

class QxEventIdentityProcessor final : public QxEventProcessor {
public:
  std::unique_ptr<NodeData> process(const QXEvent& event) override;
};

// Feeds the transfer block at the start of the event's value area; returns
// the ended transfer's vector (sharing its buffers), or nothing.
class VectorAssembler {
public:
  std::unique_ptr<CoreVectorData> feed(const QXEvent& event);

private:
  CoreVectorData assembler_;
};

class CoreVectorDeserializer final : public QxEventProcessor {
public:
  explicit CoreVectorDeserializer(std::string path) : path_(std::move(path)) {}
  std::unique_ptr<NodeData> process(const QXEvent& event) override;

private:
  VectorAssembler assembler_;
  std::string path_;
};

// T is one of the four Brisk vector records.
template <typename T>
class BriskDeserializer final : public QxEventProcessor {
public:
  // `session` is not owned and outlives the deserializer.
  BriskDeserializer(std::string path, PollSession& session) : path_(std::move(path)), session_(&session) {}
  std::unique_ptr<NodeData> process(const QXEvent& event) override;

private:
  T build(const CoreVectorData& vector);

  VectorAssembler assembler_;
  std::string path_;
  PollSession* session_;
  std::optional<DeviceTypeCode> deviceType_;  // asked of the session when first needed
};

// Brisk demodulator vectors as ordinary demodulator samples.
class BriskDemodSampleDeserializer final : public QxEventProcessor {
public:
  BriskDemodSampleDeserializer(std::string path, PollSession& session)
      : vectors_(std::make_unique<BriskDeserializer<BriskDemodulatorVectorData>>(std::move(path), session)) {}
  std::unique_ptr<NodeData> process(const QXEvent& event) override;

private:
  std::unique_ptr<BriskDeserializer<BriskDemodulatorVectorData>> vectors_;
};

// Moves the Brisk demodulator vectors out of the data it visits.
class BriskDemodulatorVectorDataExtracter final : public NodeDataVisitorBase {
public:
  using NodeDataVisitorBase::visit;
  void visit(std::vector<BriskDemodulatorVectorData>& values) override { vectors = std::move(values); }

  std::vector<BriskDemodulatorVectorData> vectors;
};

// Samples at t0 + k dt with x, y scaled; the other fields stay default.
std::vector<CoreDemodSample> briskVectorsToDemodSamples(const std::vector<BriskDemodulatorVectorData>& vectors);

// The processor for a path's first event, chosen by its value type.
std::unique_ptr<QxEventProcessor> makeEventProcessor(const std::string& path, std::uint32_t valueType,
                                                     bool demodSampleMode, PollSession& session);

}  // namespace qorvex::detail
