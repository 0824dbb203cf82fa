#pragma once
// The compile-time model of the instrument's waveform cache: byte ranges
// tagged with the waveform they hold. The planner asks it where each load
// goes, when a waveform must be streamed in halves, and whether an earlier
// load is still there. It knows nothing of plan nodes.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace qorvex::awg {

class Waveform;

class CacheException : public std::exception {
public:
  explicit CacheException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.empty() ? "Cache Exception" : message_.c_str(); }

private:
  std::string message_;
};

// One slot of the cache; shared between a cache and its clones, so a state
// change made inside a branch is seen after it.
class CachePointer {
public:
  enum State : std::int32_t { stateOccupied = 0, statePlayed = 1, statePlayedNeeded = 2, stateFree = 3 };

  std::uint32_t position = 0;
  std::uint32_t size = 0;
  // Of a split slot: XNOR with this switches an address between the halves.
  std::uint32_t toggleMask = 0;
  // Of a split slot: half-slot passes the waveform needs; 1 = loaded whole.
  std::uint32_t count = 1;
  std::shared_ptr<Waveform> waveform;
  std::int32_t state = stateFree;
};

class Cache {
public:
  using Pointer = CachePointer;
  using PointerPtr = std::shared_ptr<CachePointer>;

  // fixedPosition (explicit prefetch): everything goes to 0, nothing is recorded.
  Cache(std::uint32_t size, std::uint32_t allocationUnit, bool fixedPosition);

  // Same settings and slot list; the slots themselves are shared.
  std::shared_ptr<Cache> clone() const;

  // A free pointer at the chosen position; not inserted (except the first
  // slot of an empty cache). Throws "cache memory full" when nothing fits.
  PointerPtr getBestPosition(std::uint32_t size, bool bestFit);
  PointerPtr place(const std::shared_ptr<Waveform>& waveform, std::uint32_t bytes, bool doubleUnit);
  // The planner's entry: whole when it fits the share of the free space
  // (or when forced), else split into a double buffer.
  PointerPtr allocate(const std::shared_ptr<Waveform>& waveform, std::uint32_t bytes, std::uint32_t concurrency,
                      bool force);
  // Drops every slot the pointer overlaps, then keeps the list sorted.
  void insert(const PointerPtr& pointer);
  // releaseMode 3 frees the slot at the following play; otherwise it is
  // occupied again then.
  void play(const PointerPtr& pointer, std::uint32_t releaseMode);
  // Same position, size and waveform name.
  bool contains(const PointerPtr& pointer) const;
  void reclaim(const PointerPtr& pointer);

  std::uint32_t size() const { return size_; }
  std::uint32_t allocationUnit() const { return allocationUnit_; }
  bool fixedPosition() const { return fixedPosition_; }
  const std::vector<PointerPtr>& slots() const { return slots_; }

private:
  PointerPtr findMatching(const PointerPtr& pointer) const;

  std::uint32_t size_;
  std::uint32_t allocationUnit_;
  bool fixedPosition_;
  std::vector<PointerPtr> slots_;
};

}  // namespace qorvex::awg
