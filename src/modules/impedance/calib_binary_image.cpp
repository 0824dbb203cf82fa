#include "modules/impedance/calib_binary_image.hpp"

#include "utils/exception/qx_exception.hpp"

#include <bit>
#include <cstring>
#include <limits>
#include <string>

namespace qorvex {

namespace {

static_assert(std::endian::native == std::endian::little, "the image is written in host byte order");

constexpr std::size_t limitPairs = 8;
constexpr std::uint32_t pointRecordSize = 104;

class ImageWriter {
public:
  explicit ImageWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  std::size_t position() const noexcept { return out_.size(); }
  template <class T>
  void put(T value) {
    const auto at = out_.size();
    out_.resize(at + sizeof(T));
    std::memcpy(out_.data() + at, &value, sizeof(T));
  }
  void u32(std::size_t value) { put(static_cast<std::uint32_t>(value)); }
  void pad() { put(std::uint32_t{0}); }
  void complex(std::complex<double> z) {
    put(z.real());
    put(z.imag());
  }
  // The first `width` bytes of the text, zero-filled.
  void text(const std::string& s, std::size_t width) {
    const auto at = out_.size();
    out_.resize(at + width, 0);
    std::memcpy(out_.data() + at, s.data(), std::min(width, s.size()));
  }
  void u32At(std::size_t at, std::size_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    std::memcpy(out_.data() + at, &v, sizeof(v));
  }

private:
  std::vector<std::uint8_t>& out_;
};

std::size_t traceBlockSize(const ImpedanceCalibrationTrace& t) {
  return 28 + 4 * (t.voltageRanges.size() + t.currentRanges.size()) + 136 + pointRecordSize * t.frequency.size();
}

void checkImageable(const ImpedanceCalibrationData& data) {
  if (data.freqLimit4T.size() != limitPairs || data.freqLimit2T.size() != limitPairs)
    QX_THROW(QXException("Calibration data need 8 frequency limit pairs in each list for the binary image."));
  // Sizes add up in 64 bits first so that a huge list cannot wrap the check.
  std::uint64_t total = 440 + 8 * static_cast<std::uint64_t>(data.compDelay.size());
  for (const auto& t : data.traces) {
    const std::size_t n = t.frequency.size();
    if (t.zShort.size() != n || t.zOpen.size() != n || t.zLoad.size() != n || t.zCommonMode.size() != n ||
        t.zShort2Pt.size() != n || t.zLoad2Pt.size() != n)
      QX_THROW(QXException("Calibration trace holds z lists of another length than its frequency list."));
    total += traceBlockSize(t);
  }
  if (total > std::numeric_limits<std::uint32_t>::max())
    QX_THROW(QXException("Calibration data are too large for the binary image."));
}

}  // namespace

void writeCalibBinaryData(const ImpedanceCalibrationData& data, std::vector<std::uint8_t>& output) {
  output.clear();
  if (data.traces.empty()) return;
  checkImageable(data);
  ImageWriter w(output);
  w.pad();  // total length, stored last
  w.put(data.version);
  w.pad();  // first trace block - 8, stored below
  w.put(data.mode);
  w.u32(data.traces.size());
  w.put(data.version);
  w.text(data.device, 8);
  w.text(data.preamp, 8);
  w.text(data.time, 32);
  w.text(data.comment, 32);
  w.text(data.lastInternalCalib, 32);
  w.put(data.start);
  w.put(data.stop);
  w.put(data.points);
  w.u32(data.compDelay.size());
  w.pad();
  for (const double d : data.compDelay) w.put(d);
  for (const ComplexList* limits : {&data.freqLimit4T, &data.freqLimit2T}) {
    w.u32(limits->size());
    w.pad();
    for (const auto& pair : *limits) w.complex(pair);
  }
  w.u32At(8, w.position() - 8);
  for (const auto& t : data.traces) {
    const std::size_t blockStart = w.position();
    w.pad();  // end of block
    w.pad();  // point table position
    w.put(t.flags);
    w.put(t.voltageChannel);
    w.u32(t.voltageRanges.size());
    for (const float r : t.voltageRanges) w.put(r);
    w.put(t.currentChannel);
    w.u32(t.currentRanges.size());
    for (const float r : t.currentRanges) w.put(r);
    w.complex(t.shortRL);
    w.complex(t.openRC);
    w.complex(t.loadRC);
    w.put(t.outputChannel);
    w.put(t.extVoltageGain);
    w.put(t.extCurrentGain);
    w.pad();
    w.put(t.voltageOffset);
    w.put(t.currentOffset);
    w.complex(t.short2TRL);
    w.complex(t.open2TRC);
    w.complex(t.load2TRC);
    const std::size_t pointTable = w.position();
    w.u32(t.frequency.size());
    w.u32(pointRecordSize);
    for (std::size_t k = 0; k < t.frequency.size(); ++k) {
      w.put(t.frequency[k]);
      w.complex(t.zShort[k]);
      w.complex(t.zOpen[k]);
      w.complex(t.zLoad[k]);
      w.complex(t.zCommonMode[k]);
      w.complex(t.zShort2Pt[k]);
      w.complex(t.zLoad2Pt[k]);
    }
    w.u32At(blockStart, w.position());
    w.u32At(blockStart + 4, pointTable);
  }
  w.u32At(0, w.position());
}

}  // namespace qorvex
