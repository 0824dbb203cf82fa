#include "tracing/runtime_context.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "tracing/span.hpp"

namespace qorvex::tracing {

namespace {

struct Entry {
  std::uint64_t id;
  std::shared_ptr<Span> span;
};

std::vector<Entry>& stack() {
  thread_local std::vector<Entry> entries;
  return entries;
}

std::atomic<std::uint64_t> nextId{1};

}  // namespace

ContextToken& ContextToken::operator=(ContextToken&& other) noexcept {
  if (this != &other) {
    release();
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void ContextToken::detach() noexcept {
  auto& entries = stack();
  auto it = std::find_if(entries.begin(), entries.end(), [this](const Entry& e) { return e.id == id_; });
  id_ = 0;
  if (it == entries.end()) return;
  // Spans released here may end and export: move them out before they go.
  std::vector<Entry> removed(std::make_move_iterator(it), std::make_move_iterator(entries.end()));
  entries.erase(it, entries.end());
}

ContextToken attachSpan(std::shared_ptr<Span> span) {
  const auto id = nextId.fetch_add(1, std::memory_order_relaxed);
  stack().push_back(Entry{id, std::move(span)});
  return ContextToken(id);
}

std::shared_ptr<Span> currentSpan() {
  const auto& entries = stack();
  if (entries.empty()) return Span::invalid();
  return entries.back().span;
}

}  // namespace qorvex::tracing
