#pragma once
// Per-path sample-loss detection over the data that the decoders made from
// vector events. It detects and throws, but never fills.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "qxInterface/qxCore/waves/node_data.hpp"
#include "qxInterface/qxCore/waves/sample_loss_detector.hpp"
#include "qxInterface/qxCore/waves/sample_stream_ends.hpp"

namespace qorvex {

class MissingSampleHandler {
public:
  class Impl final : public NodeDataVisitor {
  public:
    void visit(std::vector<BriskDemodulatorVectorData>& values) override;
    void visit(std::vector<BriskScopeVectorData>& values) override { takeLastTimestamp(values); }
    void visit(std::vector<BriskResultLoggerVectorData>& values) override { takeLastTimestamp(values); }
    void visit(std::vector<BriskWaveformVectorData>& values) override { takeLastTimestamp(values); }
    void visit(std::vector<CoreVectorData>& values) override { takeLastTimestamp(values); }
    void visit(std::vector<CoreDemodSample>& values) override;
    void visit(const QXEvent&) override {}

    SampleLossState state;
    SampleLossDetector detector;

  private:
    template <typename T>
    void takeLastTimestamp(const std::vector<T>& values) {
      if (!values.empty()) state.lastTimestamp = values.back().timestamp;
    }
    void warnFill();
  };

  // Runs the handler for the data of one path with the running poll's flags.
  // Throws ApiSampleLossException when loss was seen and THROW is set.
  const SampleLossState& process(NodeData& data, int pollFlags);
  // The same with the path's entry found before (see entry()), without the
  // raise: the poll puts the data into its tree first, then raises
  // (raiseLoss), so that the samples that met the loss are not lost with it.
  const SampleLossState& check(NodeData& data, Impl& entry, int pollFlags);
  // Throws ApiSampleLossException when the entry holds loss not yet raised
  // and THROW is set; the loss then counts as raised.
  static void raiseLoss(Impl& entry, const std::string& path);
  // The entry of a lower-cased path, made when missing. It stays where it is
  // while generation() stays the same.
  Impl& entry(const std::string& path) { return entries_[path]; }
  std::uint64_t generation() const noexcept { return generation_; }
  void clear() {
    entries_.clear();
    streamEnds_.clear();
    ++generation_;
  }
  void removePaths(const std::vector<std::string>& paths);
  std::size_t size() const noexcept { return entries_.size(); }
  // Raw sample events are checked by the node appenders; their detector
  // state goes from poll to poll through here.
  SampleStreamEnds& streamEnds() noexcept { return streamEnds_; }

private:
  std::unordered_map<std::string, Impl> entries_;
  std::uint64_t generation_ = 1;  // moves on whenever entries go
  SampleStreamEnds streamEnds_;
};

}  // namespace qorvex
