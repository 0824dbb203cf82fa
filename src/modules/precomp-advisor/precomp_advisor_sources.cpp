// The test waves of the advisor: step, impulse, a wave of the generator's
// program, or a vector the user uploads.
#include "logging/logger.hpp"
#include "modules/precomp-advisor/awg_wave_decoding.hpp"
#include "modules/precomp-advisor/precomp_advisor.hpp"
#include "modules/precomp-advisor/precomp_coefficients.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/core_vector_data.hpp"
#include "utils/node_path.hpp"
#include "utils/text/ascii_case.hpp"
#include "utils/text/xml_text.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace qorvex {

namespace {

constexpr std::int64_t kSamplesBeforeZero = 96;
constexpr const char* kDescriptorPath = "/$device$/awgs/$index$/waveform/descriptors";

// The element bytes of the newest vector record of a vector node, if any.
const ByteBuffer* newestVectorBytes(const QxNode& node) {
  const auto* vectors = dynamic_cast<const qxData<CoreVectorData>*>(&node);
  if (vectors == nullptr || vectors->chunkCount() == 0) return nullptr;
  const auto& chunk = vectors->lastDataChunk();
  if (chunk.data.empty() || !chunk.data.back().data()) return nullptr;
  return chunk.data.back().data().get();
}

}  // namespace

void PrecompAdvisor::publishInitialWave(std::vector<double> grid, std::vector<double> x) {
  std::vector<double> y(grid.size(), 0.0);
  initialWave_->setWave(CoreAdvisorWave(1, 0, std::move(grid), std::move(x), std::move(y)));
}

void PrecompAdvisor::onSourceChanged() {
  switch (source_->getInt()) {
    case 0:
      clampWaveLength();
      makeStepWave();
      break;
    case 1:
      clampWaveLength();
      makeImpulseWave();
      break;
    case 2:
      requestAwgDescriptors();
      break;
    case 3:
      if (resampleInputVector()) {
        statusString_->setString("OK");
      } else {
        QX_LOG(warning) << "precompensationAdvisor: " << statusString_->getString();
      }
      break;
    default:
      // The handler of the set (this operation) builds the step.
      source_->setInt(0);
      break;
  }
  updateLatency();
  computeWaves();
}

void PrecompAdvisor::clampWaveLength() {
  const std::int64_t length = waveLength_->getInt();
  if (length < precomp::kMinWaveLength) waveLength_->setIntSilently(precomp::kMinWaveLength);
  if (length > precomp::kMaxWaveLength) waveLength_->setIntSilently(precomp::kMaxWaveLength);
}

void PrecompAdvisor::makeStepWave() {
  const auto length = static_cast<std::size_t>(waveLength_->getInt());
  std::vector<double> grid(length), x(length, 0.0);
  for (std::size_t i = 0; i < length; ++i) {
    grid[i] = static_cast<double>(static_cast<std::int64_t>(i) - kSamplesBeforeZero) / fs();
    // The value at time 0 is still 0.
    if (i > static_cast<std::size_t>(kSamplesBeforeZero)) x[i] = 1.0;
  }
  publishInitialWave(std::move(grid), std::move(x));
}

void PrecompAdvisor::makeImpulseWave() {
  const auto length = static_cast<std::size_t>(waveLength_->getInt());
  std::vector<double> grid(length), x(length, 0.0);
  for (std::size_t i = 0; i < length; ++i) {
    grid[i] = static_cast<double>(static_cast<std::int64_t>(i) - kSamplesBeforeZero) / fs();
  }
  x[kSamplesBeforeZero] = 1.0;
  publishInitialWave(std::move(grid), std::move(x));
}

bool PrecompAdvisor::resampleInputVector() {
  const std::vector<double> v = inputVector_->getVector();
  const std::size_t m = v.size();
  if (m < 2) {
    statusString_->setString("Source wave contains less than 2 samples, resampling impossible - ignoring");
    return false;
  }
  const double g = inputGain_->getDouble();
  const double o = inputOffset_->getDouble();
  const double fi = inputSamplingFreq_->getDouble();
  const double period = 1.0 / fi;
  const double d = inputDelay_->getDouble();
  const double rate = fs();
  const double span = rate * (static_cast<double>(m - 1) * period);
  // Not-a-number spans (0 times infinity) count as too long: no length to convert.
  if (!(span <= static_cast<double>(precomp::kMaxWaveLength))) {
    statusString_->setString(
        "Resampling of the source wave to the target sample frequency will result in more than 1M samples - "
        "ignoring");
    clampWaveLength();
    return false;
  }
  const auto n = static_cast<std::size_t>(std::trunc(span)) + 1;
  if (n < static_cast<std::size_t>(precomp::kMinWaveLength)) {
    statusString_->setString(
        "Resampling of the source wave to the target sample frequency will result in less than " +
        std::to_string(precomp::kMinWaveLength) + " samples - ignoring");
    clampWaveLength();
    return false;
  }
  std::vector<double> grid(n), x(n);
  std::size_t k = 0;
  double t0 = d;
  double t1 = d + period;
  for (std::size_t j = 0; j < n; ++j) {
    const double t = static_cast<double>(j) / rate + d;
    grid[j] = t;
    while (t > t1 && k < m - 2) {
      ++k;
      t0 = t1;
      t1 = static_cast<double>(k + 1) / fi + d;
    }
    const double u0 = g * v[k] + o;
    const double u1 = g * v[k + 1] + o;
    x[j] = (t - t0) * ((u1 - u0) / period) + u0;
  }
  publishInitialWave(std::move(grid), std::move(x));
  waveLength_->setInt(static_cast<std::int64_t>(n));
  return true;
}

void PrecompAdvisor::requestAwgDescriptors() {
  updatePathSubstitutions();
  getSession().getAsPollData(NodePath(pathSubstitutions_.apply(kDescriptorPath)));
}

void PrecompAdvisor::onAwgIndexChanged() {
  if (device_->getString().empty()) return;
  updatePathSubstitutions();
  getSession().unsubscribe(NodePath(pathSubstitutions_.apply("/$device$/awgs/*/waveform/descriptors")));
  getSession().subscribe(NodePath(pathSubstitutions_.apply(kDescriptorPath)));
}

void PrecompAdvisor::onWaveIndexChanged() { requestAwgDescriptors(); }

void PrecompAdvisor::processAwgDescriptors(const CoreNodeTree& polled) {
  updatePathSubstitutions();
  // Polled paths arrive lower-cased.
  const auto found = polled.find(asciiLowerCopy(pathSubstitutions_.apply(kDescriptorPath)));
  if (found == polled.end()) return;
  auto* vectors = dynamic_cast<qxData<CoreVectorData>*>(found->second.get());
  if (vectors == nullptr) return;
  const auto& chunk = vectors->lastDataChunk();
  if (chunk.data.empty()) return;
  const auto& bytes = chunk.data.back().data();
  std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  escapeXml(text);

  boost::property_tree::ptree document;
  try {
    std::istringstream in(text);
    boost::property_tree::read_json(in, document);
  } catch (const boost::property_tree::json_parser_error& e) {
    QX_LOG(error) << "Error parsing JSON: (" << text << ") in precompensationAdvisor. Message: " << e.what();
    return;
  }
  const auto& waves = document.get_child("waveforms");
  const auto count = static_cast<std::int64_t>(waves.size());
  if (count == 0) {
    QX_LOG(warning) << "No AWG waves on the device.";
    return;
  }
  if (waveIndex_->getInt() >= count) waveIndex_->setInt(count - 1);
  const std::int64_t index = waveIndex_->getInt();
  if (index < 0 || index >= count) return;
  const auto& entry = std::next(waves.begin(), index)->second;
  precomp::AwgWaveLayout layout;
  layout.channels = entry.get<std::uint32_t>("channels");
  layout.length = entry.get<std::uint32_t>("length");
  if (layout.length > precomp::kMaxWaveLength) {
    QX_LOG(warning) << "AWG wave is too long to be loaded into Precompensation Advisor. Length: " << layout.length
                    << ". Maximum allowed: " << precomp::kMaxWaveLength;
    return;
  }
  layout.markers = precomp::markerBitsMeanMarkers(entry.get<std::string>("marker_bits"));
  if (layout.channels != 0) loadAwgWave(layout.channels, layout.markers);
}

void PrecompAdvisor::loadAwgWave(std::uint32_t channels, bool markers) {
  updatePathSubstitutions();
  const std::string path = pathSubstitutions_.apply("/$device$/awgs/$AWGindex$/waveform/waves/$waveIndex$");
  const std::uint64_t second = static_cast<std::uint64_t>(awgIndex_->getInt()) % 2;
  const std::uint64_t channel = second < channels ? second : 0;
  const std::uint64_t stride = precomp::awgWaveStride({channels, 0, markers});
  PathExpressionList paths(NodePath{path});
  const QxNodeList nodes = getSession().get(paths, 1);
  for (const auto& node : nodes) {
    const ByteBuffer* bytes = node ? newestVectorBytes(*node) : nullptr;
    if (bytes == nullptr) continue;
    std::vector<double> wave = precomp::decodeAwgChannel(bytes->data(), bytes->size(), channel, stride);
    if (wave.empty()) {
      // Nothing to show; the current test wave stays.
      QX_LOG(warning) << "precompensationAdvisor: AWG wave " << path << " holds " << bytes->size() / 2
                      << " words, less than one sample of " << stride << " words; not loaded.";
      break;
    }
    const auto length = static_cast<std::int64_t>(wave.size());
    awgWave_ = std::move(wave);
    waveLength_->setInt(std::max(length, precomp::kMinWaveLength));
    break;
  }
  makeAwgInitialWave();
  updateLatency();
  computeWaves();
}

void PrecompAdvisor::makeAwgInitialWave() {
  if (awgWave_.empty()) return;
  std::vector<double> grid(awgWave_.size());
  for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<double>(i) / fs();
  publishInitialWave(std::move(grid), awgWave_);
}

}  // namespace qorvex
