#pragma once
// Placement of waveforms in waveform memory against the instrument's
// direct-mapped waveform cache: the cache page table, and the FIFO-mode
// allocator with its three first-fit policies. Sizes and addresses are 64
// bits here; the memory ends at 2^32.
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <vector>

namespace qorvex::awg {

class CachePageTable {
public:
  CachePageTable(std::uint32_t size, std::uint32_t page, std::uint32_t maxPages);
  // Maps the pages of [address, address + min(size, page x maxPages)) into
  // the table; the mapped size, or 0 when they are not all free.
  std::uint64_t reserveCachePages(std::uint64_t address, std::uint64_t size);
  // The memory page mapped at address's cache page is address's own page.
  bool isMapped(std::uint64_t address) const;
  std::uint32_t freePages() const { return freePages_; }

private:
  std::uint32_t size_;
  std::uint32_t page_;
  std::uint32_t maxPages_;
  std::vector<std::int64_t> table_;
  std::uint32_t freePages_;
};

class WaveMemoryAllocator {
public:
  struct Range {
    std::uint64_t start;
    std::uint64_t end;  // exclusive
    bool inCache;
  };
  static constexpr std::uint64_t memoryEnd = std::uint64_t{1} << 32;

  WaveMemoryAllocator(const DeviceConstants& constants, std::uint64_t start);

  // Each tries the gaps first fit by address and records the found range.
  std::optional<Range> allocateInPage(std::uint64_t size);
  std::optional<Range> allocatePages(std::uint64_t size);
  std::optional<Range> allocateAvoiding(std::uint64_t size, const std::set<std::uint64_t>& fixedPages);
  // Cache pages of a range's first fifoMaxPages pages.
  void addFixedPages(const Range& range);
  const std::set<std::uint64_t>& fixedPages() const { return fixedPages_; }
  std::uint64_t end() const { return ranges_.empty() ? start_ : ranges_.back().end; }

private:
  template <typename Policy>
  std::optional<Range> firstFit(std::uint64_t size, Policy policy);
  void insert(const Range& range);

  const DeviceConstants& constants_;
  std::uint64_t start_;
  CachePageTable table_;
  std::deque<Range> ranges_;
  std::set<std::uint64_t> fixedPages_;
};

}  // namespace qorvex::awg
