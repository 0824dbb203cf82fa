#pragma once
// The compiler's instruction list: a vector of entries that also grows at its
// front. Code generated for a nested block is joined to the few entries
// around it by moving those few, at either end, instead of moving the whole
// block once at every level of a nest.
#include "qxAWG/qxAWGCompilerLib/backend/asm_entry.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace qorvex::awg {

class AsmList {
  using Storage = std::vector<AsmEntry>;

public:
  using value_type = AsmEntry;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = AsmEntry&;
  using const_reference = const AsmEntry&;
  using iterator = Storage::iterator;
  using const_iterator = Storage::const_iterator;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  AsmList() = default;
  explicit AsmList(size_type count) : entries_(count) {}
  AsmList(std::initializer_list<AsmEntry> entries) : entries_(entries) {}
  template <typename It>
  AsmList(It first, It last) : entries_(first, last) {}
  AsmList(const AsmList& other) : entries_(other.begin(), other.end()) {}
  AsmList(AsmList&& other) noexcept : entries_(std::move(other.entries_)), head_(other.head_) { other.reset(); }
  AsmList& operator=(const AsmList& other) {
    if (this != &other) entries_.assign(other.begin(), other.end()), head_ = 0;
    return *this;
  }
  AsmList& operator=(AsmList&& other) noexcept {
    if (this != &other) {
      entries_ = std::move(other.entries_);
      head_ = other.head_;
      other.reset();
    }
    return *this;
  }

  iterator begin() { return entries_.begin() + offset(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin() + offset(); }
  const_iterator end() const { return entries_.end(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  size_type size() const { return entries_.size() - head_; }
  bool empty() const { return entries_.size() == head_; }
  AsmEntry& operator[](size_type i) { return entries_[head_ + i]; }
  const AsmEntry& operator[](size_type i) const { return entries_[head_ + i]; }
  AsmEntry& front() { return entries_[head_]; }
  const AsmEntry& front() const { return entries_[head_]; }
  AsmEntry& back() { return entries_.back(); }
  const AsmEntry& back() const { return entries_.back(); }

  void reserve(size_type n) { entries_.reserve(head_ + n); }
  size_type capacity() const { return entries_.capacity() - head_; }
  void clear() { reset(); }
  void push_back(const AsmEntry& entry) { entries_.push_back(entry); }
  void push_back(AsmEntry&& entry) { entries_.push_back(std::move(entry)); }
  template <typename... Args>
  AsmEntry& emplace_back(Args&&... args) {
    return entries_.emplace_back(std::forward<Args>(args)...);
  }
  void pop_back() { entries_.pop_back(); }
  // Amortised constant: the room in front grows with the list.
  void push_front(AsmEntry&& entry);

  iterator insert(const_iterator pos, const AsmEntry& entry) { return entries_.insert(pos, entry); }
  iterator insert(const_iterator pos, AsmEntry&& entry) { return entries_.insert(pos, std::move(entry)); }
  template <typename It>
  iterator insert(const_iterator pos, It first, It last) {
    return entries_.insert(pos, first, last);
  }
  iterator erase(const_iterator pos) { return entries_.erase(pos); }
  iterator erase(const_iterator first, const_iterator last) { return entries_.erase(first, last); }

private:
  difference_type offset() const { return static_cast<difference_type>(head_); }
  void reset() {
    entries_.clear();
    head_ = 0;
  }

  // entries_[0, head_) are spare room (moved-from entries) before the first.
  Storage entries_;
  size_type head_ = 0;
};

// Moves the entries of from behind those of to (from is left empty). The
// shorter side moves, so each level of a deep nest costs its own entries,
// not those of everything nested in it.
void appendMovedEntries(AsmList& to, AsmList&& from);

}  // namespace qorvex::awg
