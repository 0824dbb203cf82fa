#include "qxInterface/qxCore/waves/missing_sample_handler.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

void MissingSampleHandler::Impl::warnFill() {
  if (!state.fill) return;
  QX_LOG(warning) << "'fill' poll flag for potentially missing sample data ignored: the feature is not supported "
                     "for this device";
  state.fill = false;
}

void MissingSampleHandler::Impl::visit(std::vector<BriskDemodulatorVectorData>& values) {
  warnFill();
  if (!state.detect) {
    takeLastTimestamp(values);
    return;
  }
  for (const BriskDemodulatorVectorData& v : values) {
    detector.checkEquisampledBlock(v.decodedHeader().timestamp, v.decodedHeader().dt, v.samplePairs().size(), state);
  }
}

void MissingSampleHandler::Impl::visit(std::vector<CoreDemodSample>& values) {
  warnFill();
  if (!state.detect) {
    takeLastTimestamp(values);
    return;
  }
  std::vector<std::uint64_t> timestamps;
  timestamps.reserve(values.size());
  for (const CoreDemodSample& s : values) timestamps.push_back(s.timestamp);
  detector.detectMissingTimestamps(timestamps, state);
}

const SampleLossState& MissingSampleHandler::process(NodeData& data, int pollFlags) {
  Impl& found = entry(data.path);
  check(data, found, pollFlags);
  raiseLoss(found, data.path);
  return found.state;
}

const SampleLossState& MissingSampleHandler::check(NodeData& data, Impl& entry, int pollFlags) {
  entry.state.detect = (pollFlags & kPollFlagDetect) != 0;
  entry.state.throwOnLoss = (pollFlags & kPollFlagThrow) != 0;
  entry.state.fill = (pollFlags & kPollFlagFill) != 0;
  data.accept(entry);
  return entry.state;
}

void MissingSampleHandler::raiseLoss(Impl& entry, const std::string& path) {
  if (entry.state.throwOnLoss && entry.state.dataloss && !entry.detector.lossRaised()) {
    entry.detector.noteLossRaised();
    ::boost::throw_exception(ApiSampleLossException("Sample loss in '" + path + "' detected."),
                             ::boost::source_location("MissingSampleHandler", 0, "process"));
  }
}

void MissingSampleHandler::removePaths(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) entries_.erase(path);
  ++generation_;
  streamEnds_.removePaths(paths);
}

}  // namespace qorvex
