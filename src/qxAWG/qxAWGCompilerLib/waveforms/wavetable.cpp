#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include "logging/logger.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/raw_wave_file.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_sizing.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_text_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qorvex::awg {

namespace {

// Lookup keys of generated waveforms: the text and the arguments. Doubles
// compare equal within 2^-52 (Value::operator==), which joins distinct
// values only below 2 in magnitude; those are keyed by their 2^-52 cell, so
// an equal value lies in the same or a neighbouring cell. Larger values and
// NaN are keyed by their bits.
constexpr double kCellsPerUnit = 0x1p52;

bool keyedByCell(const Value& v) { return v.tag() == tagDOUBLE && std::fabs(v.toDouble()) < 2.0; }

std::int64_t cellOf(double x) { return static_cast<std::int64_t>(std::floor(x * kCellsPerUnit)); }

void appendRaw(std::string& key, const void* data, std::size_t size) {
  key.append(static_cast<const char*>(data), size);
}

// Calls with more cell-keyed arguments (explicit sample lists) leave those
// out of the key, so that a lookup probes one key, not 3^n.
constexpr std::size_t kMostCellArguments = 4;

std::size_t cellArguments(const std::vector<Value>& args) {
  const auto n = static_cast<std::size_t>(std::count_if(args.begin(), args.end(), keyedByCell));
  return n <= kMostCellArguments ? n : 0;
}

// The key with each cell-keyed argument moved by its offset (-1, 0 or +1).
std::string generatedKey(const std::string& text, const std::vector<Value>& args,
                         const std::vector<int>& offsets = {}) {
  const bool cellsKeyed = cellArguments(args) > 0;
  std::string key = text;
  std::size_t cell = 0;
  for (const Value& v : args) {
    key += '\x1f';
    key += static_cast<char>('0' + v.tag());
    if (keyedByCell(v)) {
      if (!cellsKeyed) continue;
      const std::int64_t c = cellOf(v.toDouble()) + (offsets.empty() ? 0 : offsets[cell]);
      ++cell;
      appendRaw(key, &c, sizeof c);
    } else if (v.tag() == tagDOUBLE) {
      const double x = v.toDouble();
      appendRaw(key, &x, sizeof x);
    } else if (v.tag() != tagNONE) {
      key += v.toString();
    }
  }
  return key;
}

}  // namespace

Wavetable::Wavetable(const DeviceConstants& constants, std::uint32_t memoryBase, std::uint64_t cacheSizeLimit,
                     const std::filesystem::path& cacheDirectory)
    : constants_(constants),
      nextAddress_(memoryBase),
      dataStart_(memoryBase),
      byName_(8),
      parser_(cacheSizeLimit, cacheDirectory.string()),
      messageCallback_([](const std::string& text, int) { QX_LOG(warning) << "Warning not tracked: " << text; }) {
  byName_.max_load_factor(1.0f);
  indices_.limit = constants.maxWaveforms;
}

std::string Wavetable::uniqueName(const std::string& base) {
  return "__" + base + "_" + std::to_string(scope) + "_" + std::to_string(nameCounter_++);
}

void Wavetable::registerWaveform(const WaveformPtr& waveform) {
  byName_.emplace(waveform->name, waveforms_.size());
  if (!waveform->text.empty())
    generatedByText_[generatedKey(waveform->text, waveform->args)].push_back(waveforms_.size());
  waveforms_.push_back(waveform);
  holdSamples(waveform->signal);
}

void Wavetable::holdSamples(const Signal& signal) {
  const std::uint64_t values = std::max<std::uint64_t>(signal.samples.size(), std::uint64_t{signal.channels} * signal.length);
  heldSampleBytes_ += heldBytes(1, values);
}

Wavetable::WaveformPtr Wavetable::newFileWaveform(const std::string& name, const std::string& path,
                                                  std::int32_t kind) {
  auto w = std::make_shared<Waveform>(constants_, name, kind);
  w->file = std::make_shared<Waveform::File>(path);
  if (const auto existing = findWaveform(name)) {
    existing->duplicateName = true;
    w->duplicateName = true;
  }
  registerWaveform(w);
  return w;
}

Wavetable::WaveformPtr Wavetable::newFileWaveformWithSignal(const std::string& name, Signal signal,
                                                            const std::string& path, std::int32_t kind) {
  auto w = newFileWaveform(name, path, kind);
  w->signal = std::move(signal);
  holdSamples(w->signal);
  w->address = nextAddress_;
  return w;
}

Wavetable::WaveformPtr Wavetable::newGeneratedWaveform(const std::string& name, Signal signal, const std::string& text,
                                                       std::vector<Value> args) {
  auto w = std::make_shared<Waveform>(constants_, name, Waveform::kindComputed);
  w->signal = std::move(signal);
  w->text = text;
  w->args = std::move(args);
  w->scope = scope;
  registerWaveform(w);
  return w;
}

Wavetable::WaveformPtr Wavetable::newUniqueGeneratedWaveform(Signal signal, const std::string& baseName,
                                                             std::vector<Value> args) {
  return newGeneratedWaveform(uniqueName(baseName), std::move(signal), baseName, std::move(args));
}

Wavetable::WaveformPtr Wavetable::newEmptyWaveform(const std::string& baseName) {
  auto w = std::make_shared<Waveform>(constants_, uniqueName(baseName), Waveform::kindComputed);
  w->scope = scope;
  registerWaveform(w);
  return w;
}

Wavetable::WaveformPtr Wavetable::copyWaveform(const WaveformPtr& source) {
  auto w = std::make_shared<Waveform>(constants_, uniqueName(source->name), source->kind);
  w->function = source->function;
  w->file = source->file;
  w->used = source->used;
  w->address = source->address;
  w->text = source->text;
  w->args = source->args;
  w->extra = source->extra;
  w->loadFlags = source->loadFlags;
  w->locked = source->locked;
  w->alignment = source->alignment;
  w->allocSize = source->allocSize;
  w->fixed = source->fixed;
  w->inCache = source->inCache;
  w->scope = source->scope;
  w->index = source->index;
  w->signal = source->signal;
  registerWaveform(w);
  return w;
}

Wavetable::WaveformPtr Wavetable::findWaveform(const std::string& name) const {
  const auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : waveforms_[it->second];
}

bool Wavetable::hasWaveform(const std::string& name) const { return byName_.count(name) != 0; }

void Wavetable::checkWaveform(const std::string& name) const {
  const auto w = findWaveform(name);
  if (!w) throw WavetableException(formatMessageArgs(227, name));
  if (!w->file && w->text.empty()) throw WavetableException(formatMessage(228));
}

std::uint32_t Wavetable::waveformLength(const std::string& name) {
  checkWaveform(name);
  const auto w = findWaveform(name);
  w->used = true;
  loadWaveform(w);
  return static_cast<std::uint32_t>(w->signal.length);
}

Wavetable::WaveformPtr Wavetable::findGeneratedWaveform(const std::string& text, const std::vector<Value>& args) const {
  // Every combination of neighbouring cells of the cell-keyed arguments; the
  // earliest registered match wins, as in a scan of the whole table.
  const std::size_t cells = cellArguments(args);
  std::vector<int> offsets(cells, -1);
  std::size_t best = waveforms_.size();
  for (;;) {
    const auto candidates = generatedByText_.find(generatedKey(text, args, offsets));
    if (candidates != generatedByText_.end()) {
      for (const std::size_t position : candidates->second) {
        if (position >= best) break;
        const auto& w = waveforms_[position];
        if (w->kind != Waveform::kindComputed || w->detached || w->text != text || w->args.size() != args.size())
          continue;
        if (std::equal(args.begin(), args.end(), w->args.begin())) {
          best = position;
          break;
        }
      }
    }
    std::size_t i = 0;
    while (i < cells && offsets[i] == 1) offsets[i++] = -1;
    if (i == cells) break;
    ++offsets[i];
  }
  return best < waveforms_.size() ? waveforms_[best] : nullptr;
}

void Wavetable::forEachWaveform(const std::function<void(const WaveformPtr&)>& function, int order) const {
  std::vector<WaveformPtr> list = usedWaveforms_;
  if (order == orderIndex)
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->index < b->index; });
  else if (order == orderAddress)
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
      return static_cast<std::int64_t>(static_cast<std::int32_t>(a->address)) <
             static_cast<std::int64_t>(static_cast<std::int32_t>(b->address));
    });
  for (const auto& w : list) function(w);
}

bool Wavetable::reserveDioWaveform(const std::string& key, std::uint64_t size) {
  dioSizes_[key] = size;
  std::uint64_t total = 0;
  for (const auto& [k, s] : dioSizes_) total += s;
  return total < constants_.cacheSize;
}

void Wavetable::reserveIndex(std::int32_t index) {
  if (indices_.taken.count(index)) throw WavetableException(formatMessage(245));
  if (index < 0 || static_cast<std::uint64_t>(index) >= indices_.limit)
    throw WavetableException(formatMessageArgs(246, index, indices_.limit));
  indices_.taken.insert(index);
}

void Wavetable::assignWaveIndex(const WaveformPtr& waveform, std::int32_t index) {
  if (waveform->index == index) return;
  if (waveform->index != -1) throw WavetableException(formatMessageArgs(244, waveform->name));
  indices_.next = 0;
  reserveIndex(index);
  waveform->index = index;
}

void Wavetable::assignWaveIndexImplicit() {
  auto skipTaken = [this] {
    while (indices_.taken.count(indices_.next)) ++indices_.next;
  };
  for (const auto& w : std::vector<WaveformPtr>(usedWaveforms_)) {
    if (w->index != -1) continue;
    skipTaken();
    reserveIndex(indices_.next);
    w->index = indices_.next;
  }
  skipTaken();
  while (!indices_.taken.empty() && *indices_.taken.rbegin() > indices_.next) {
    auto filler = std::make_shared<Waveform>(constants_, uniqueName("filler"), Waveform::kindComputed);
    filler->text = "filler";
    filler->scope = scope;
    filler->signal = Signal(std::uint64_t{constants_.minWaveformLength});
    filler->signal.isPlaceholder = true;
    filler->used = true;
    registerWaveform(filler);
    usedWaveforms_.push_back(filler);
    reserveIndex(indices_.next);
    filler->index = indices_.next;
    skipTaken();
  }
}

void Wavetable::loadWaveform(const WaveformPtr& waveform) {
  if (!waveform || waveform->kind != Waveform::kindFile) return;
  waveform->signal.allocate();
  if (!waveform->signal.samples.empty()) return;
  if (waveform->file->rawWords) {
    waveform->signal = readRawWaveFile(waveform->file->path, heldSampleBytes_, cancel_);
    holdSamples(waveform->signal);
    return;
  }
  // A layout the user may not have meant is told of, also when it makes
  // the file inconsistent: it then says why.
  const auto noteLayout = [&] {
    if (!waveform->file->layoutNote.empty()) messageCallback_(waveform->file->layoutNote, -1);
  };
  try {
    readWaveformFile(parser_, *waveform, constants_.deviceType, TextReadBounds{cancel_, heldSampleBytes_});
    noteLayout();
    holdSamples(waveform->signal);
    // Played limited to full scale, which the user hears of with the line.
    if (const auto line = waveform->file->lineBeyondFullScale; line != 0) {
      messageCallback_(formatMessageArgs(81, "CSV file '" + waveform->file->path + "' (line " + std::to_string(line) + ")"),
                       -1);
    }
  } catch (const CsvException& e) {
    noteLayout();
    throw WavetableException(e.what());
  }
}

bool Wavetable::cancelled() const { return cancelRequested(cancel_); }

void Wavetable::requireMarked(const Waveform& waveform) const {
  if (!waveform.used) throw WavetableException(formatMessageArgs(242, waveform.name));
}

}  // namespace qorvex::awg
