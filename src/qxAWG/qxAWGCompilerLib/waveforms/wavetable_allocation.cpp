// Stored lengths and placement of the used waveforms in waveform memory.
#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wave_memory_allocator.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_sizing.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <algorithm>
#include <new>

namespace qorvex::awg {

namespace {

constexpr std::uint64_t memoryEnd = WaveMemoryAllocator::memoryEnd;
const char* const outOfMemory = "Waveform allocation error: Out of memory";

std::uint64_t roundUp(std::uint64_t v, std::uint64_t step) { return step == 0 ? v : (v + step - 1) / step * step; }

std::uint32_t checkedAddress(std::uint64_t address, std::uint64_t size) {
  if (address >= memoryEnd || size > memoryEnd - address) throw WavetableException(outOfMemory);
  return static_cast<std::uint32_t>(address);
}

}  // namespace

void Wavetable::alignWaveformSizes() {
  for (const auto& w : usedWaveforms_) {
    Signal& s = w->signal;
    if (s.length == 0) continue;
    const std::uint64_t stored = storedLength(s.length, w->minLength, constants_);
    if (stored == s.length) continue;
    if (!s.isPlaceholder) {
      try {
        s.samples.resize(stored * s.channels, 0.0);
        s.markers.resize(stored * s.channels, 0);
      } catch (const std::bad_alloc&) {
        throw WavetableException(outOfMemory);
      }
    }
    s.length = stored;
  }
}

void Wavetable::assignWaveformAllocationSizes() {
  for (const auto& w : usedWaveforms_) {
    if (cancelled()) throw CompileCancelledException();
    requireMarked(*w);
    loadWaveform(w);
    const std::uint64_t size = roundUp(lengthToBytes(w->signal.channels, w->signal.length, constants_.minWaveformLength, constants_), 64);
    if (size >= memoryEnd) throw WavetableException(outOfMemory);
    w->allocSize = static_cast<std::uint32_t>(size);
  }
}

void Wavetable::allocate(bool fifo, bool byIndex) {
  if (fifo) allocateWaveformsForFifo();
  else allocateWaveforms(byIndex);
}

void Wavetable::allocateWaveforms(bool byIndex) {
  std::vector<WaveformPtr> order = usedWaveforms_;
  if (!byIndex)
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a->index < b->index; });
  const std::uint64_t page = constants_.pageSize;
  std::uint64_t cursor = 0, previous = 0, counter = 0;
  std::vector<std::pair<WaveformPtr, std::uint64_t>> placed;  // waveform, relative address
  for (const auto& w : order) {
    if (cancelled()) throw CompileCancelledException();
    requireMarked(*w);
    const std::uint64_t pageEnd = roundUp(cursor, page);
    loadWaveform(w);
    const std::uint64_t size =
        roundUp(lengthToBytes(w->signal.channels, w->signal.length, constants_.minWaveformLength, constants_), 64);
    if (counter == 0 || previous > page || cursor + size > pageEnd) {
      cursor = roundUp(cursor, page);
      w->alignment = static_cast<std::uint32_t>(page);
    }
    placed.emplace_back(w, cursor);
    checkedAddress(std::uint64_t{nextAddress_} + cursor, size);
    cursor += size;
    ++counter;
    previous = size;
  }
  const std::uint64_t header = byIndex ? 0 : roundUp(32 * counter + 84, page);
  CachePageTable table(constants_.cacheSize, constants_.pageSize, constants_.maxCachedPages);
  for (const auto& [w, relative] : placed) {
    const std::uint64_t address = std::uint64_t{nextAddress_} + header + relative;
    w->address = checkedAddress(address, sizeInBytes(*w));
    if (table.reserveCachePages(address, lengthToBytes(w->signal.channels, w->signal.length, constants_.minWaveformLength, constants_)) != 0)
      w->inCache = true;
  }
  checkedAddress(std::uint64_t{nextAddress_} + header, cursor);
  dataStart_ = checkedAddress(std::uint64_t{dataStart_} + header, 0);
  nextAddress_ = checkedAddress(std::uint64_t{nextAddress_} + header + cursor, 0);
}

void Wavetable::allocateWaveformsForFifo() {
  try {
    WaveMemoryAllocator allocator(constants_, nextAddress_);
    const std::uint64_t page = constants_.pageSize;
    for (const auto& w : usedWaveforms_) {
      if (w->allocSize == 0 || !w->fixed) continue;
      std::optional<WaveMemoryAllocator::Range> range;
      if (w->allocSize < page) range = allocator.allocateInPage(w->allocSize);
      if (!range) range = allocator.allocatePages(w->allocSize);
      if (!range)
        throw WavetableException("Waveform allocation error: Waveforms requiring fixed allocation exceed cache memory size");
      allocator.addFixedPages(*range);
      w->address = checkedAddress(range->start, w->allocSize);
      w->inCache = range->inCache;
    }
    for (const auto& w : usedWaveforms_) {
      if (w->allocSize == 0 || w->fixed) continue;
      std::optional<WaveMemoryAllocator::Range> range;
      if (w->allocSize < page) range = allocator.allocateInPage(w->allocSize);
      if (!range) range = allocator.allocatePages(w->allocSize);
      if (!range) {
        const std::set<std::uint64_t> fixedPages = allocator.fixedPages();
        range = allocator.allocateAvoiding(w->allocSize, fixedPages);
        if (range) range->inCache = false;
      }
      if (!range) throw WavetableException(outOfMemory);
      w->address = checkedAddress(range->start, w->allocSize);
      w->inCache = range->inCache;
    }
    nextAddress_ = checkedAddress(allocator.end(), 0);
  } catch (const AllocatorException& e) {
    throw WavetableException(std::string("Waveform allocation error: ") + e.what());
  }
}

}  // namespace qorvex::awg
