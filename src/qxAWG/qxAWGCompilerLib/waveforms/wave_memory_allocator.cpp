#include "qxAWG/qxAWGCompilerLib/waveforms/wave_memory_allocator.hpp"

#include <algorithm>

namespace qorvex::awg {

namespace {
std::uint64_t roundUp(std::uint64_t v, std::uint64_t step) { return step == 0 ? v : (v + step - 1) / step * step; }
}  // namespace

CachePageTable::CachePageTable(std::uint32_t size, std::uint32_t page, std::uint32_t maxPages)
    : size_(size), page_(page), maxPages_(maxPages), table_(page ? size / page : 0, -1),
      freePages_(page ? size / page : 0) {}

std::uint64_t CachePageTable::reserveCachePages(std::uint64_t address, std::uint64_t size) {
  if (size == 0 || page_ == 0 || size_ == 0) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(size, std::uint64_t{page_} * maxPages_);
  const std::uint64_t o = address % size_;
  if (o + n > size_) return 0;
  const std::uint64_t first = o / page_, last = (o + n - 1) / page_;
  for (std::uint64_t p = first; p <= last; ++p)
    if (table_[p] != -1) return 0;
  std::int64_t mapped = static_cast<std::int64_t>(address / page_ * page_);
  for (std::uint64_t p = first; p <= last; ++p, mapped += page_) table_[p] = mapped;
  freePages_ -= static_cast<std::uint32_t>(std::min<std::uint64_t>(freePages_, last - first + 1));
  return n;
}

bool CachePageTable::isMapped(std::uint64_t address) const {
  if (page_ == 0 || size_ == 0) return false;
  return table_[(address % size_) / page_] == static_cast<std::int64_t>(address / page_ * page_);
}

WaveMemoryAllocator::WaveMemoryAllocator(const DeviceConstants& constants, std::uint64_t start)
    : constants_(constants), start_(start), table_(constants.cacheSize, constants.pageSize, constants.fifoMaxPages) {}

template <typename Policy>
std::optional<WaveMemoryAllocator::Range> WaveMemoryAllocator::firstFit(std::uint64_t size, Policy policy) {
  // The gaps after each range; the space before the first range is not reused.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
  if (ranges_.empty()) {
    gaps.emplace_back(start_, memoryEnd);
  } else {
    for (std::size_t i = 0; i < ranges_.size(); ++i)
      gaps.emplace_back(ranges_[i].end, i + 1 < ranges_.size() ? ranges_[i + 1].start : memoryEnd);
  }
  for (const auto& [g, h] : gaps) {
    if (g >= h) continue;
    if (auto found = policy(g, h, size)) {
      insert(*found);
      return found;
    }
  }
  return std::nullopt;
}

void WaveMemoryAllocator::insert(const Range& range) {
  const auto at = std::upper_bound(ranges_.begin(), ranges_.end(), range,
                                   [](const Range& a, const Range& b) { return a.start < b.start; });
  ranges_.insert(at, range);
}

std::optional<WaveMemoryAllocator::Range> WaveMemoryAllocator::allocateInPage(std::uint64_t size) {
  const std::uint64_t page = constants_.pageSize;
  return firstFit(size, [&](std::uint64_t g, std::uint64_t h, std::uint64_t s) -> std::optional<Range> {
    const std::uint64_t a = roundUp(g, constants_.waveformAlignment);
    if (a >= h || h - a < s || !table_.isMapped(a)) return std::nullopt;
    const std::uint64_t r = page - a % page;
    if (a + r < h && r < s) return std::nullopt;
    return Range{a, a + s, true};
  });
}

std::optional<WaveMemoryAllocator::Range> WaveMemoryAllocator::allocatePages(std::uint64_t size) {
  const std::uint64_t page = constants_.pageSize;
  return firstFit(size, [&](std::uint64_t g, std::uint64_t h, std::uint64_t s) -> std::optional<Range> {
    const std::uint64_t q = s > page ? page * constants_.fifoMaxPages : page;
    for (std::uint64_t a = roundUp(g, q); a < h && h - a >= s;) {
      if (table_.freePages() == 0) return Range{a, a + s, false};
      if (table_.reserveCachePages(a, s) != 0) return Range{a, a + s, true};
      a += page;
      if (a >= h || h - a < page) break;
    }
    return std::nullopt;
  });
}

std::optional<WaveMemoryAllocator::Range> WaveMemoryAllocator::allocateAvoiding(
    std::uint64_t size, const std::set<std::uint64_t>& fixedPages) {
  const std::uint64_t page = constants_.pageSize;
  const std::uint64_t cache = constants_.cacheSize;
  return firstFit(size, [&](std::uint64_t g, std::uint64_t h, std::uint64_t s) -> std::optional<Range> {
    for (std::uint64_t a = roundUp(g, page); a < h && h - a >= s;) {
      bool clear = true;
      for (std::uint64_t k = 0, p = a; k < constants_.fifoMaxPages && p < h; ++k, p += page)
        if (fixedPages.count((p % cache) / page)) clear = false;
      if (clear) return Range{a, a + s, false};
      a += page;
      if (a >= h || h - a < page) break;
    }
    return std::nullopt;
  });
}

void WaveMemoryAllocator::addFixedPages(const Range& range) {
  const std::uint64_t page = constants_.pageSize;
  std::uint64_t a = range.start;
  for (std::uint64_t k = 0; k < constants_.fifoMaxPages && a < range.end; ++k, a += page)
    fixedPages_.insert((a % constants_.cacheSize) / page);
}

}  // namespace qorvex::awg
