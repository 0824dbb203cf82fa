#include "qxInterface/qxCore/waves/core_scope_wave.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "io/protocol/device/qxcom/little_endian.hpp"
#include "logging/logger.hpp"
#include "qxInterface/qxCore/waves/tick_math.hpp"

namespace qorvex {
namespace {

constexpr std::uint64_t kMaxSamplesV1 = 0x1FFFF4;
constexpr std::uint64_t kMaxSamples16 = 0x1FFFD0;
constexpr std::uint64_t kMaxSamples32 = 0xFFFE8;

template <typename T>
void storeSamples(const std::uint8_t* src, std::size_t count, bool copy, std::vector<T>& vec, const T*& view,
                  std::size_t& viewSize) {
  if (copy) {
    vec.resize(count);
    if (count != 0) std::memcpy(vec.data(), src, count * sizeof(T));
  } else {
    view = reinterpret_cast<const T*>(src);
    viewSize = count;
  }
}

std::size_t sampleBytes(std::uint8_t type) noexcept { return type == 0 || type == 3 ? 2 : 4; }

CoreScopeWave fromScopeEvent(const std::uint8_t* area, std::size_t size, double clockbase, bool copy,
                             bool extended) {
  CoreScopeWave w = CoreScopeWave::defaultConstruct();
  w.clockbase = clockbase;
  const std::size_t headerSize = extended ? CoreScopeWave::kHeaderSizeEx : CoreScopeWave::kHeaderSize;
  if (area == nullptr || size < headerSize) {
    QX_LOG(error) << "Scope event of " << size << " bytes is shorter than its header, ignored.";
    return w;
  }
  w.timestamp = readLittleEndian<std::uint64_t>(area + 0);
  w.triggertimestamp = readLittleEndian<std::uint64_t>(area + 8);
  w.dt = readLittleEndian<double>(area + 16);
  for (std::size_t c = 0; c < 4; ++c) {
    w.channelenable[c] = area[24 + c];
    w.channelinput[c] = area[28 + c];
    w.channelbwlimit[c] = area[36 + c];
    w.channelmath[c] = area[40 + c];
    w.channelscaling[c] = readLittleEndian<float>(area + 44 + 4 * c);
  }
  w.triggerenable = area[32];
  w.triggerinput = area[33];
  w.sequencenumber = readLittleEndian<std::uint32_t>(area + 60);
  w.segmentnumber = readLittleEndian<std::uint32_t>(area + 64);
  w.blocknumber = readLittleEndian<std::uint32_t>(area + 68);
  w.totalsamples = readLittleEndian<std::uint64_t>(area + 72);
  w.datatransfermode = area[80];
  w.blockmarker = area[81];
  w.flags = area[82];
  w.sampleformat = area[83];
  w.samplecount = readLittleEndian<std::uint32_t>(area + 84);
  if (extended) {
    for (std::size_t c = 0; c < 4; ++c) w.channeloffset[c] = readLittleEndian<double>(area + 88 + 8 * c);
    w.totalsegments = readLittleEndian<std::uint32_t>(area + 120);
  } else {
    w.channeloffset.fill(0.0);
    w.totalsegments = 0;
  }
  w.enabledchannels = w.enabledChannelCount(4);
  if (w.enabledchannels == 0 && w.samplecount > 0) w.enabledchannels = 1;
  w.firstsampletimestamp = w.timestamp - static_cast<std::uint64_t>(w.ticksPerSample()) * w.samplecount;

  const std::uint8_t type = w.sampleFormat();
  if (type == 3) {
    QX_LOG(error) << "Unknown sample format " << static_cast<unsigned>(w.sampleformat) << ", assuming Int16 = 0.";
  }
  const std::uint64_t limit = (type == 0 || type == 3) ? kMaxSamples16 : kMaxSamples32;
  std::uint64_t total = static_cast<std::uint64_t>(w.enabledchannels) * w.samplecount;
  if (total > limit) {
    QX_LOG(warning) << "Bad sample count " << total << " in scope event, truncating to the max event size.";
    total = limit;
  }
  // Never read beyond the received bytes (the extended header leaves less
  // room than the limit assumes).
  total = std::min<std::uint64_t>(total, (size - headerSize) / sampleBytes(type));
  const std::uint8_t* samples = area + headerSize;
  switch (type) {
    case 0: storeSamples(samples, total, copy, w.dataInt16, w.viewInt16, w.viewSize); break;
    case 1: storeSamples(samples, total, copy, w.dataInt32, w.viewInt32, w.viewSize); break;
    case 2: storeSamples(samples, total, copy, w.dataFloat, w.viewFloat, w.viewSize); break;
    default:
      QX_LOG(error) << "Unknown sampleFormat " << static_cast<unsigned>(w.sampleformat)
                    << ", data was not processed.";
      break;
  }
  return w;
}

}  // namespace

CoreScopeWave CoreScopeWave::defaultConstruct() {
  CoreScopeWave w;
  w.dt = std::numeric_limits<double>::quiet_NaN();
  w.channelscaling.fill(std::numeric_limits<float>::quiet_NaN());
  w.channeloffset.fill(std::numeric_limits<double>::quiet_NaN());
  w.totalsegments = 1;
  w.centerfrequency = std::numeric_limits<double>::quiet_NaN();
  return w;
}

CoreScopeWave CoreScopeWave::constructWithClockbase(double clockbase) {
  CoreScopeWave w = defaultConstruct();
  w.clockbase = clockbase;
  return w;
}

CoreScopeWave CoreScopeWave::constructFromEventV1(const std::uint8_t* area, std::size_t size, bool copy) {
  CoreScopeWave w = defaultConstruct();
  if (area == nullptr || size < kHeaderSizeV1) {
    QX_LOG(error) << "Scope event (v1) of " << size << " bytes is shorter than its header, ignored.";
    return w;
  }
  w.dt = readLittleEndian<double>(area);
  const std::uint32_t scopechannel = readLittleEndian<std::uint32_t>(area + 8);
  const std::uint32_t triggerchannel = readLittleEndian<std::uint32_t>(area + 12);
  const std::uint32_t bwlimit = readLittleEndian<std::uint32_t>(area + 16);
  std::uint64_t n = readLittleEndian<std::uint32_t>(area + 20);
  w.enabledchannels = 1;
  w.channelenable[0] = 1;
  w.channelinput[0] = static_cast<std::uint8_t>(scopechannel);
  w.triggerinput = static_cast<std::uint8_t>(triggerchannel);
  w.channelbwlimit[0] = static_cast<std::uint8_t>(bwlimit);
  w.channeloffset[0] = 0.0;
  w.blockmarker = 1;
  w.flags = bwlimit == 0xFFFF ? 1 : 0;
  w.clockbase = 0.0;
  if (n > kMaxSamplesV1) {
    QX_LOG(error) << "Bad sample count " << n << " in scope event (v1), truncating to the max event size.";
    n = kMaxSamplesV1;
  }
  w.totalsamples = w.samplecount = static_cast<std::uint32_t>(n);
  n = std::min<std::uint64_t>(n, (size - kHeaderSizeV1) / 2);
  storeSamples(area + kHeaderSizeV1, n, copy, w.dataInt16, w.viewInt16, w.viewSize);
  return w;
}

CoreScopeWave CoreScopeWave::constructFromEvent(const std::uint8_t* area, std::size_t size, double clockbase,
                                                bool copy) {
  return fromScopeEvent(area, size, clockbase, copy, false);
}

CoreScopeWave CoreScopeWave::constructFromEventEx(const std::uint8_t* area, std::size_t size, double clockbase,
                                                  bool copy) {
  return fromScopeEvent(area, size, clockbase, copy, true);
}

CoreScopeWave CoreScopeWave::copyConstruct(const CoreScopeWave& other) { return other; }

CoreScopeWave CoreScopeWave::copyHeaderOnly(const CoreScopeWave& other) {
  CoreScopeWave w = defaultConstruct();
  w.assignHeaderOnly(other);
  return w;
}

void CoreScopeWave::assignHeaderOnly(const CoreScopeWave& other) {
  std::vector<std::int16_t> i16 = std::move(dataInt16);
  std::vector<std::int32_t> i32 = std::move(dataInt32);
  std::vector<float> f = std::move(dataFloat);
  // Copy the header without the samples, then give back the emptied buffers.
  timestamp = other.timestamp;
  firstsampletimestamp = other.firstsampletimestamp;
  triggertimestamp = other.triggertimestamp;
  dt = other.dt;
  enabledchannels = other.enabledchannels;
  channelenable = other.channelenable;
  channelinput = other.channelinput;
  triggerenable = other.triggerenable;
  triggerinput = other.triggerinput;
  channelbwlimit = other.channelbwlimit;
  channelmath = other.channelmath;
  channelscaling = other.channelscaling;
  channeloffset = other.channeloffset;
  sequencenumber = other.sequencenumber;
  segmentnumber = other.segmentnumber;
  totalsegments = other.totalsegments;
  blocknumber = other.blocknumber;
  totalsamples = other.totalsamples;
  datatransfermode = other.datatransfermode;
  blockmarker = other.blockmarker;
  flags = other.flags;
  sampleformat = other.sampleformat;
  samplecount = other.samplecount;
  centerfrequency = other.centerfrequency;
  clockbase = other.clockbase;
  i16.clear();
  i32.clear();
  f.clear();
  dataInt16 = std::move(i16);
  dataInt32 = std::move(i32);
  dataFloat = std::move(f);
  viewInt16 = nullptr;
  viewInt32 = nullptr;
  viewFloat = nullptr;
  viewSize = 0;
}

std::uint32_t CoreScopeWave::enabledChannelCount(std::size_t n) const noexcept {
  std::uint32_t count = 0;
  for (std::size_t c = 0; c < std::min<std::size_t>(n, 4); ++c) count += channelenable[c] != 0 ? 1 : 0;
  return count;
}

CoreScopeWave::FloatBlock CoreScopeWave::floatChannelData(std::size_t channel) const noexcept {
  const std::uint64_t length = sampleCount();
  const std::uint64_t start = length * enabledChannelCount(channel);
  const float* base = viewFloat != nullptr ? viewFloat : dataFloat.data();
  const std::size_t stored = viewFloat != nullptr ? viewSize : dataFloat.size();
  if (start > stored || length > stored - start) return {nullptr, 0};
  return {base + start, static_cast<std::size_t>(length)};
}

std::int64_t CoreScopeWave::ticksPerSample() const noexcept { return detail::toInt64(dt / clockbase); }

std::uint64_t CoreScopeWave::samplesPerSegment() const noexcept {
  // Scope events without segment information carry 0 segments: one segment.
  return totalsegments == 0 ? totalsamples : totalsamples / totalsegments;
}

std::size_t CoreScopeWave::byteSize() const noexcept {
  return sizeof(CoreScopeWave) + dataInt16.capacity() * sizeof(std::int16_t) +
         dataInt32.capacity() * sizeof(std::int32_t) + dataFloat.capacity() * sizeof(float);
}

}  // namespace qorvex
