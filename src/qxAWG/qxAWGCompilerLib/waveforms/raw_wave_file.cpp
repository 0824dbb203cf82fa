#include "qxAWG/qxAWGCompilerLib/waveforms/raw_wave_file.hpp"

#include "qxAWG/qxAWGCompilerLib/waveforms/open_regular_file.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compile_input_limits.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_sizing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace qorvex::awg {

namespace {

std::uint16_t wordAt(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

void appendWord(std::uint16_t word, std::vector<double>& samples, std::vector<std::uint8_t>& markers,
                std::uint8_t& markerBits) {
  samples.push_back(static_cast<std::int16_t>(word & 0xfffc) / 32767.0);
  const auto marker = static_cast<std::uint8_t>(word & 3);
  markers.push_back(marker);
  markerBits |= marker;
}

class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

}  // namespace

Signal decodeRawWaveFile(std::span<const std::uint8_t> bytes) {
  const std::size_t words = bytes.size() / 2;
  std::vector<double> samples;
  std::vector<std::uint8_t> markers;
  samples.reserve(words);
  markers.reserve(words);
  std::uint8_t markerBits = 0;
  for (std::size_t i = 0; i < words; ++i) appendWord(wordAt(bytes.data() + 2 * i), samples, markers, markerBits);
  return Signal(std::move(samples), std::move(markers), {markerBits});
}

Signal readRawWaveFile(const std::string& path, std::uint64_t heldBefore, const CancelCallbackRef& cancel) {
  const Descriptor fd(openRegularFile(path.c_str()));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) throw WavetableException(formatMessageArgs(221, path));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > maxWaveFileBytes())
    throw WavetableException(formatNamedMessage("limit.wavefile", path, size, maxWaveFileBytes()));
  try {
    checkWaveformSize("wave file '" + path + "'", 1, size / 2, heldBefore);
  } catch (const WaveformGeneratorException& e) {
    throw WavetableException(e.what());
  }
  std::vector<double> samples;
  std::vector<std::uint8_t> markers;
  samples.reserve(size / 2);
  markers.reserve(size / 2);
  std::uint8_t markerBits = 0;
  // A piece is read and decoded in a few milliseconds: a cancel is seen at once.
  std::vector<std::uint8_t> piece(std::size_t{1} << 20);
  std::size_t carried = 0;  // a byte of a word split between pieces
  for (;;) {
    if (cancelRequested(cancel)) throw CompileCancelledException();
    const ssize_t got = ::read(fd.get(), piece.data() + carried, piece.size() - carried);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const std::size_t have = carried + static_cast<std::size_t>(got);
    // Never past the size checked above: a file that grew is read to that size.
    std::size_t words = have / 2;
    words = std::min<std::uint64_t>(words, size / 2 - samples.size());
    for (std::size_t i = 0; i < words; ++i) appendWord(wordAt(piece.data() + 2 * i), samples, markers, markerBits);
    if (samples.size() == size / 2) break;
    carried = have - 2 * words;
    if (carried != 0) piece[0] = piece[2 * words];
  }
  return Signal(std::move(samples), std::move(markers), {markerBits});
}

}  // namespace qorvex::awg
