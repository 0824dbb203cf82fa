#pragma once
// The per-thread runtime context: a stack of attached active spans. A token
// detaches its entry together with every entry attached after it.
#include <cstdint>
#include <memory>

namespace qorvex::tracing {

class Span;

class ContextToken {
public:
  ContextToken() = default;
  explicit ContextToken(std::uint64_t id) : id_(id) {}
  ContextToken(ContextToken&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  ContextToken& operator=(ContextToken&& other) noexcept;
  ContextToken(const ContextToken&) = delete;
  ContextToken& operator=(const ContextToken&) = delete;
  ~ContextToken() { release(); }

  // Detaches from the calling thread's context; no effect on another thread
  // or a second time.
  void release() noexcept {
    if (id_ != 0) detach();
  }
  bool held() const noexcept { return id_ != 0; }

private:
  void detach() noexcept;

  std::uint64_t id_ = 0;
};

// Makes `span` the calling thread's active span until the token is released.
ContextToken attachSpan(std::shared_ptr<Span> span);

// The span of the most recent attachment still held, or Span::invalid().
std::shared_ptr<Span> currentSpan();

}  // namespace qorvex::tracing
