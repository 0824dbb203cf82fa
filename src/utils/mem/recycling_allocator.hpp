#pragma once
// An allocator that keeps the blocks its container hands back for the
// container's next allocations of the same size, up to a bound. A queue
// that fills and drains all the time (a deque's blocks of elements, one
// allocated at the back as one is freed at the front) then stops going to
// the heap: a stream of small frames cost a malloc and a free of a block
// every few frames, the heap's slow paths once more blocks are out than
// its per-thread caches keep.
//
// Only blocks of the container's own element type are kept (a deque's map
// of block pointers, allocated through a rebound copy, is not), and only
// of the size first allocated: a deque asks for one size of block. Copies
// of an allocator share its blocks, so they belong to one container; a
// copied container starts with blocks of its own. Not thread-safe, as the
// container it serves.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

#include "utils/mem/sanitizer_marks.hpp"

namespace qorvex {

// The kept blocks of one container: at most `limit`, of one size.
class BlockKeeper {
public:
  explicit BlockKeeper(std::size_t limit) noexcept : limit_(limit) {}
  BlockKeeper(const BlockKeeper&) = delete;
  BlockKeeper& operator=(const BlockKeeper&) = delete;
  ~BlockKeeper() {
    while (free_ != nullptr) {
      Free* next = free_->next;
      markBufferInUse(free_, bytes_, bytes_);
      ::operator delete(static_cast<void*>(free_), bytes_, kAlign);
      free_ = next;
    }
  }

  void* allocate(std::size_t bytes) {
    if (bytes_ == 0 && bytes >= sizeof(Free)) bytes_ = bytes;
    if (bytes == bytes_ && free_ != nullptr) {
      Free* block = free_;
      free_ = block->next;
      --kept_;
      markBufferInUse(block, bytes, bytes);
      return block;
    }
    return ::operator new(bytes, kAlign);
  }
  void deallocate(void* block, std::size_t bytes) noexcept {
    if (bytes != bytes_ || kept_ >= limit_) {
      ::operator delete(block, bytes, kAlign);
      return;
    }
    free_ = ::new (block) Free{free_};
    ++kept_;
    // A kept block is given back as far as its container knows: past the
    // link, an access is a use after free, reported as the heap's would be.
    markBufferInUse(block, sizeof(Free), bytes);
  }
  std::size_t kept() const noexcept { return kept_; }

  // Every block is allocated with the largest fundamental alignment, so
  // that a block kept for one request serves any other of its size.
  static constexpr std::align_val_t kAlign{alignof(std::max_align_t)};

private:
  struct Free {
    Free* next;
  };
  std::size_t limit_;
  std::size_t bytes_ = 0;
  std::size_t kept_ = 0;
  Free* free_ = nullptr;
};

// Keeps blocks of `Kept` elements (the container's value type); rebound
// copies for other types allocate from the heap as std::allocator does.
template <typename T, typename Kept = T, std::size_t kLimit = 2048>
class RecyclingAllocator {
public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;
  template <typename U>
  struct rebind {
    using other = RecyclingAllocator<U, Kept, kLimit>;
  };

  static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned elements are not kept");

  RecyclingAllocator() : keeper_(std::make_shared<BlockKeeper>(kLimit)) {}
  // A moved allocator is copied: its container still frees through it.
  RecyclingAllocator(const RecyclingAllocator&) noexcept = default;
  RecyclingAllocator& operator=(const RecyclingAllocator&) noexcept = default;
  template <typename U>
  RecyclingAllocator(const RecyclingAllocator<U, Kept, kLimit>& other) noexcept : keeper_(other.keeper()) {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    if constexpr (std::is_same_v<T, Kept>) return static_cast<T*>(keeper_->allocate(n * sizeof(T)));
    return static_cast<T*>(::operator new(n * sizeof(T), BlockKeeper::kAlign));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if constexpr (std::is_same_v<T, Kept>) {
      keeper_->deallocate(p, n * sizeof(T));
    } else {
      ::operator delete(static_cast<void*>(p), n * sizeof(T), BlockKeeper::kAlign);
    }
  }
  // A copied container keeps blocks of its own: the two may live on different threads.
  RecyclingAllocator select_on_container_copy_construction() const { return RecyclingAllocator(); }

  const std::shared_ptr<BlockKeeper>& keeper() const noexcept { return keeper_; }

  template <typename U>
  bool operator==(const RecyclingAllocator<U, Kept, kLimit>& other) const noexcept {
    return keeper_ == other.keeper();
  }

private:
  std::shared_ptr<BlockKeeper> keeper_;
};

}  // namespace qorvex
