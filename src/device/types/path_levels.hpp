#pragma once
// The levels of a node path: the maximal runs of characters other than '/',
// so leading, trailing and doubled '/' give no empty level. The ranges are
// views; the path text must outlive them.
#include <concepts>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace qorvex {

class PathLevelIterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = std::string_view;
  using difference_type = std::ptrdiff_t;
  using pointer = const std::string_view*;
  using reference = std::string_view;

  PathLevelIterator() = default;
  // The first level at or after `pos`.
  PathLevelIterator(std::string_view path, std::size_t pos) : path_(path) { seek(pos); }

  std::string_view operator*() const noexcept { return path_.substr(begin_, end_ - begin_); }
  PathLevelIterator& operator++() noexcept {
    seek(end_);
    return *this;
  }
  PathLevelIterator operator++(int) noexcept {
    PathLevelIterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const PathLevelIterator& a, const PathLevelIterator& b) noexcept {
    return a.begin_ == b.begin_;
  }

private:
  void seek(std::size_t pos) noexcept {
    while (pos < path_.size() && path_[pos] == '/') ++pos;
    begin_ = pos;
    end_ = pos;
    while (end_ < path_.size() && path_[end_] != '/') ++end_;
  }

  std::string_view path_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

class PathLevelRange {
public:
  PathLevelRange() = default;
  PathLevelRange(PathLevelIterator first, PathLevelIterator last) : first_(first), last_(last) {}

  PathLevelIterator begin() const noexcept { return first_; }
  PathLevelIterator end() const noexcept { return last_; }
  bool empty() const noexcept { return first_ == last_; }
  std::size_t size() const noexcept { return static_cast<std::size_t>(std::distance(first_, last_)); }

  // The first level and the range of the levels after it; the range must not be empty.
  std::pair<std::string_view, PathLevelRange> splitFront() const noexcept {
    PathLevelIterator next = first_;
    ++next;
    return {*first_, PathLevelRange(next, last_)};
  }

private:
  PathLevelIterator first_;
  PathLevelIterator last_;
};

inline PathLevelRange pathLevels(std::string_view path) {
  return PathLevelRange(PathLevelIterator(path, 0), PathLevelIterator(path, path.size()));
}
// A temporary string would leave the range dangling.
template <typename S>
  requires std::same_as<S, std::string>
PathLevelRange pathLevels(S&&) = delete;

}  // namespace qorvex
