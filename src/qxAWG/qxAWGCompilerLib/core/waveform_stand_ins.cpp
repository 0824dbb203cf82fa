// Stand-ins for the wavetable, the waveform functions and the raw encoding
// until the waveform library lands: a plain registry without placement or
// file reading, no waveform functions, and the 14-bit sample layout. The
// waveform library replaces this file.
#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/raw_wave.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <algorithm>
#include <cmath>

namespace qorvex::awg {

Wavetable::Wavetable(const DeviceConstants& constants, std::uint32_t memoryBase, std::uint64_t,
                     const std::filesystem::path&)
    : constants_(constants), placementStart_(memoryBase) {}

void Wavetable::setCancelCallback(CancelCallbackRef callback) { cancel_ = std::move(callback); }
void Wavetable::setMessageCallback(MessageCallback callback) { messageCallback_ = std::move(callback); }
void Wavetable::setCurrentLine(std::int32_t line) { line_ = line; }

void Wavetable::loadTextWaveform(const std::string& name, const std::string& path) {
  auto waveform = std::make_shared<Waveform>(constants_, name, Waveform::kindFile);
  waveform->file = std::make_shared<Waveform::File>(path);
  byName_.emplace(name, waveforms_.size());
  waveforms_.push_back(std::move(waveform));
}

Wavetable::WaveformPtr Wavetable::addLoadedSignal(const std::string& name, Signal signal, const std::string& path) {
  auto waveform = std::make_shared<Waveform>(constants_, name, Waveform::kindFile);
  waveform->file = std::make_shared<Waveform::File>(path);
  waveform->signal = std::move(signal);
  byName_.emplace(name, waveforms_.size());
  waveforms_.push_back(waveform);
  return waveform;
}

Wavetable::WaveformPtr Wavetable::findWaveform(const std::string& name) const {
  const auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : waveforms_[found->second];
}

bool Wavetable::hasWaveform(const std::string& name) const { return byName_.count(name) != 0; }

std::uint32_t Wavetable::waveformLength(const std::string& name) {
  checkWaveform(name);
  auto waveform = findWaveform(name);
  waveform->used = true;
  return static_cast<std::uint32_t>(waveform->length());
}

void Wavetable::checkWaveform(const std::string& name) {
  const auto waveform = findWaveform(name);
  if (!waveform) throw WavetableException(formatMessageArgs(227, name));
  if (!waveform->file && waveform->text.empty()) throw WavetableException(formatMessageArgs(228));
}

Wavetable::WaveformPtr Wavetable::newWaveform(const std::string& name) {
  const auto full = "__" + name + "_" + std::to_string(line_) + "_" + std::to_string(nameCounter_++);
  auto waveform = std::make_shared<Waveform>(constants_, full, Waveform::kindComputed);
  byName_.emplace(full, waveforms_.size());
  waveforms_.push_back(waveform);
  return waveform;
}

Wavetable::WaveformPtr Wavetable::cloneWaveform(const WaveformPtr& source) {
  auto copy = newWaveform(source->name);
  copy->signal = source->signal;
  copy->text = source->text;
  copy->args = source->args;
  return copy;
}

void Wavetable::assignIndex(const WaveformPtr& waveform, std::int32_t index) {
  if (waveform->index == index) return;
  if (waveform->index != -1) throw WavetableException(formatMessageArgs(244, waveform->name));
  waveform->index = index;
}

void Wavetable::setUsedWaveforms(std::vector<WaveformPtr> used) { used_ = std::move(used); }
void Wavetable::assignWaveIndexImplicit() {}
void Wavetable::alignWaveformSizes() {}
void Wavetable::assignWaveformAllocationSizes() {}
void Wavetable::allocate(bool, bool) {}

void Wavetable::forEachWaveform(const std::function<void(const WaveformPtr&)>& function, std::int32_t order) const {
  auto list = used_;
  if (order == orderIndex)
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->index < b->index; });
  if (order == orderAddress)
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->address < b->address; });
  for (const auto& waveform : list) function(waveform);
}

std::string Wavetable::getJsonIndex(SampleFormat) const { return "{\"waveforms\":[]}"; }
std::uint32_t Wavetable::placementStart() const { return placementStart_; }
const std::vector<Wavetable::WaveformPtr>& Wavetable::waveforms() const { return waveforms_; }

WaveformGenerator::WaveformGenerator(std::shared_ptr<Wavetable> wavetable, WarningCallback warning)
    : wavetable_(std::move(wavetable)), warning_(std::move(warning)) {}

void WaveformGenerator::setCancelCallback(CancelCallbackRef callback) { cancel_ = std::move(callback); }

EvalResultsPtr WaveformGenerator::evaluate(const std::string& name, const std::vector<Value>&) {
  throw WaveformGeneratorException(formatMessageArgs(210, name));
}

bool WaveformGenerator::hasFunction(const std::string&) const { return false; }

std::string WaveformGenerator::callFunction(const std::string& name, const std::vector<Value>& arguments) {
  return evaluate(name, arguments)->lastValue().toString();
}

namespace {

class RawWaveWords : public RawWave {
public:
  explicit RawWaveWords(const Signal& signal) {
    bytes_.reserve(signal.samples.size() * 2);
    for (std::size_t i = 0; i < signal.samples.size(); ++i) {
      const double sample = std::clamp(signal.samples[i], -1.0, 1.0);
      const std::uint8_t marker = i < signal.markers.size() ? signal.markers[i] : 0;
      const auto word = static_cast<std::uint16_t>((std::lround(sample * 8191) << 2) | (marker & 3));
      bytes_.push_back(static_cast<std::uint8_t>(word & 0xff));
      bytes_.push_back(static_cast<std::uint8_t>(word >> 8));
    }
  }
  std::uint64_t size() const override { return bytes_.size(); }
  const std::uint8_t* data() const override { return bytes_.data(); }

private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<RawWave> makeRawWave(const Signal& signal, SampleFormat) { return std::make_unique<RawWaveWords>(signal); }

}  // namespace qorvex::awg
