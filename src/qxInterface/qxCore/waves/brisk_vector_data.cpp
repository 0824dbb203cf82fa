#include "qxInterface/qxCore/waves/brisk_vector_data.hpp"

#include <cmath>
#include <complex>
#include <cstring>
#include <stdexcept>

#include "io/protocol/device/qxcom/little_endian.hpp"
#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "logging/logger.hpp"
#include "qxInterface/qxCore/waves/tick_math.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

constexpr std::size_t kSecondGroupOffset = 48;

// Reads the extra header with the version rule: major must be 0; minor >= 1
// reads the first group, minor >= 2 the second. A group that the header is
// too short to hold is left at its defaults.
template <typename First, typename Second>
void decodeGroups(const CoreVectorData& vector, std::size_t firstSize, std::size_t secondSize, First&& first,
                  Second&& second) {
  const ExtraHeaderVersion& v = vector.extraHeaderVersion();
  if (v.major != 0) throwExtraHeaderVersionNotSupported(v);
  const ByteBuffer empty;
  const ByteBuffer& h = vector.extraHeader() ? *vector.extraHeader() : empty;
  if (v.minor >= 1) {
    if (h.size() >= firstSize) {
      first(h.data());
    } else {
      QX_LOG(error) << "Extra header of " << h.size() << " bytes is too short for version "
                    << printVersionTriple(v) << ", header fields not read.";
      return;
    }
  }
  if (v.minor >= 2 && secondSize != 0) {
    if (h.size() >= kSecondGroupOffset + secondSize) {
      second(h.data() + kSecondGroupOffset);
    } else {
      QX_LOG(error) << "Extra header of " << h.size() << " bytes is too short for version "
                    << printVersionTriple(v) << ", second header group not read.";
    }
  }
}

template <typename T>
SharedByteBuffer bufferOf(const std::vector<T>& values) {
  auto buffer = std::make_shared<ByteBuffer>(values.size() * sizeof(T));
  if (!values.empty()) std::memcpy(buffer->data(), values.data(), buffer->size());
  return buffer;
}

}  // namespace

void throwExtraHeaderVersionNotSupported(const ExtraHeaderVersion& version) {
  ::boost::throw_exception(QXVersionException("The extra header version sent by the device (" +
                                              printVersionTriple(version) +
                                              ") is not supported. Consider to upgrade the Tessra API."),
                           ::boost::source_location("CoreBriskNodeData", 0, "decodeExtraHeader"));
}

void BriskDemodulatorVectorData::decodeExtraHeader() {
  BriskDemodulatorHeader& h = header_;
  decodeGroups(
      *this, kSecondGroupOffset, 4,
      [&h](const std::uint8_t* p) {
        h.timestamp = readLittleEndian<std::uint64_t>(p);
        h.dt = readLittleEndian<std::uint32_t>(p + 8);
        h.abortconfig = (p[12] & 1) != 0;
        h.triggersource = p[13];
        h.triggerlength = readLittleEndian<std::uint32_t>(p + 16);
        h.triggerindex = readLittleEndian<std::uint32_t>(p + 20);
        h.triggertag = readLittleEndian<std::uint32_t>(p + 24);
        h.awgtag = readLittleEndian<std::uint32_t>(p + 28);
        h.scaling = readLittleEndian<double>(p + 32);
        h.centerfreq = readLittleEndian<double>(p + 40);
      },
      [&h](const std::uint8_t* p) {
        h.oscillatorsource = readLittleEndian<std::uint16_t>(p);
        h.signalsource = readLittleEndian<std::uint16_t>(p + 2);
      });
  decoded_ = 1;
}

void BriskDemodulatorVectorData::convertDtToTicks(double timebase, double maxDemodRate) {
  const double ticks = std::round(1.0 / (maxDemodRate * timebase));
  if (!(timebase > 0.0) || !(maxDemodRate > 0.0) || !std::isfinite(ticks) || ticks >= 18446744073709551616.0) {
    QX_THROW(QXAPIException("Cannot convert the demodulator sample spacing to clock ticks: time base " +
                            std::to_string(timebase) + " s, maximum demodulator rate " +
                            std::to_string(maxDemodRate) + " Hz."));
  }
  header_.dt *= static_cast<std::uint64_t>(ticks);
  dtInTicks_ = 1;
}

std::span<const BriskSamplePair> BriskDemodulatorVectorData::samplePairs() const noexcept {
  if (!data()) return {};
  return {reinterpret_cast<const BriskSamplePair*>(data()->data()), data()->size() / sizeof(BriskSamplePair)};
}

void BriskScopeVectorData::decodeExtraHeader() {
  BriskScopeHeader& h = header_;
  decodeGroups(
      *this, kSecondGroupOffset, 16,
      [&h](const std::uint8_t* p) {
        h.sampletimestamp = readLittleEndian<std::uint64_t>(p);
        h.dt = readLittleEndian<std::uint32_t>(p + 8);
        h.format = readLittleEndian<std::uint32_t>(p + 12);
        h.scaling = readLittleEndian<double>(p + 16);
        h.centerfreq = readLittleEndian<double>(p + 24);
        h.triggertimestamp = readLittleEndian<std::uint64_t>(p + 32);
        h.inputselect = readLittleEndian<std::uint32_t>(p + 40);
        h.averagecount = readLittleEndian<std::uint32_t>(p + 44);
      },
      [&h](const std::uint8_t* p) {
        h.segments = readLittleEndian<std::uint32_t>(p);
        h.totalsegments = readLittleEndian<std::uint32_t>(p + 4);
        h.firstsegmentindex = readLittleEndian<std::uint32_t>(p + 8);
        h.missedtriggers = readLittleEndian<std::uint32_t>(p + 12);
      });
  decoded_ = 1;
}

void BriskScopeVectorData::convertSamples(DeviceTypeCode deviceType) {
  const std::vector<std::int32_t> raw = toInt32Vector(elementType, data());
  const double s = header_.scaling;
  const std::size_t pairs = raw.size() / 2;  // a trailing odd integer is dropped
  if ((header_.format & 0x10000) == 0) {
    std::vector<double> out(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) out[i] = raw[i] * s;
    setData(bufferOf(out));
    elementType = QX_VECTOR_ELEMENT_TYPE_DOUBLE;
  } else if (detail::nearlyEqual(header_.centerfreq, 0.0) && deviceType == DeviceTypeCode::BriskLI) {
    std::vector<double> out(pairs);
    for (std::size_t i = 0; i < pairs; ++i) out[i] = raw[2 * i] * s;
    setData(bufferOf(out));
    elementType = QX_VECTOR_ELEMENT_TYPE_DOUBLE;
  } else {
    std::vector<std::complex<double>> out(pairs);
    for (std::size_t i = 0; i < pairs; ++i) out[i] = {raw[2 * i] * s, raw[2 * i + 1] * s};
    setData(bufferOf(out));
    elementType = QX_VECTOR_ELEMENT_TYPE_COMPLEX_DOUBLE;
  }
}

void BriskResultLoggerVectorData::decodeExtraHeader() {
  BriskResultLoggerHeader& h = header_;
  decodeGroups(
      *this, 32, 0,
      [&h](const std::uint8_t* p) {
        h.word0 = readLittleEndian<std::uint64_t>(p);
        h.word1 = readLittleEndian<std::uint32_t>(p + 8);
        h.word2 = readLittleEndian<std::uint32_t>(p + 12);
        h.scaling = readLittleEndian<double>(p + 16);
        h.centerfreq = readLittleEndian<double>(p + 24);
      },
      [](const std::uint8_t*) {});
  decoded_ = 1;
}

void BriskWaveformVectorData::convertSamples() {
  const std::vector<std::int32_t> raw = toInt32Vector(elementType, data());
  constexpr double scale = 1.0 / 131071.0;
  std::vector<std::complex<double>> out(raw.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = {raw[2 * i] * scale, raw[2 * i + 1] * scale};
  setData(bufferOf(out));
  elementType = QX_VECTOR_ELEMENT_TYPE_COMPLEX_DOUBLE;
}

PreprocessedVector BriskWaveformPreprocessor::validate(const void* data, std::uint32_t elementType,
                                                       std::uint64_t count) const {
  if (elementType != QX_VECTOR_ELEMENT_TYPE_COMPLEX_DOUBLE) {
    QX_THROW(QXTypeMismatchException("The vector elements for BRISK waveforms must be of type complex."));
  }
  constexpr double kUnitRadiusSquared = 1.0000000000000004;
  constexpr double kFullScale = 131071.0;
  if (count > UINT64_MAX / 2) QX_THROW(std::length_error("BRISK waveform too long"));
  PreprocessedVector out(QX_VECTOR_ELEMENT_TYPE_UINT32);
  out.reserveElements(2 * count);
  out.buffer().resize(static_cast<std::size_t>(count) * 8);
  out.setCount(2 * count);
  const auto* elements = static_cast<const std::uint8_t*>(data);
  std::uint8_t* words = out.buffer().data();
  for (std::uint64_t i = 0; i < count; ++i) {
    const double re = readLittleEndian<double>(elements + 16 * i);
    const double im = readLittleEndian<double>(elements + 16 * i + 8);
    if (!(re * re + im * im <= kUnitRadiusSquared)) {
      QX_THROW(QXOutOfRangeException("The vector elements for BRISK waveforms must be within the unit circle."));
    }
    writeLittleEndian<std::int32_t>(words + 8 * i, static_cast<std::int32_t>(std::round(re * kFullScale)));
    writeLittleEndian<std::int32_t>(words + 8 * i + 4, static_cast<std::int32_t>(std::round(im * kFullScale)));
  }
  return out;
}

const BriskWaveformPreprocessor& briskWaveformPreprocessor() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& instance = *new BriskWaveformPreprocessor();
  return instance;
}

}  // namespace qorvex
