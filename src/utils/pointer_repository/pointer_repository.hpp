#pragma once
// Tracks blocks of memory handed to C callers: allocates them,
// frees only blocks it knows and frees what is left at its end, logging the
// leak. No lock of its own: its owner serialises use.
#include <cstddef>
#include <set>

namespace qorvex {

class PointerRepository {
public:
  PointerRepository() = default;
  ~PointerRepository();
  PointerRepository(const PointerRepository&) = delete;
  PointerRepository& operator=(const PointerRepository&) = delete;

  // An uninitialised block of `size` bytes, recorded. std::bad_alloc on failure.
  void* allocate(std::size_t size);
  // Whether `p` is the address of a recorded block (exact match).
  bool contains(const void* p) const;
  // Frees a recorded block; anything else (null included) throws QXException
  // "Attempt to free untracked memory." before anything is freed.
  void deallocate(void* p);
  // deallocate(p), then allocate(size); the contents are not carried over.
  void* reallocate(void* p, std::size_t size);
  std::size_t size() const noexcept { return blocks_.size(); }

private:
  std::set<void*> blocks_;
};

}  // namespace qorvex
