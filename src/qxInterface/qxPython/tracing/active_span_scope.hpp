#pragma once
// The span of a traced API call: started on construction when API-call
// tracing is on, active on this thread until destruction, which ends it.
// With tracing off the constructor is one atomic flag test.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "tracing/runtime_context.hpp"

namespace qorvex::tracing {
class Span;
}

namespace qorvex::tracing::python {

using ScopeAttribute = std::pair<std::string_view, std::variant<bool, std::int64_t, double, std::string_view>>;

// Set while API calls open spans.
extern std::atomic<bool> apiCallsTraced;

class ActiveSpanScope {
public:
  using Attribute = ScopeAttribute;

  ActiveSpanScope(std::string_view tracer, std::string_view span) {
    if (apiCallsTraced.load(std::memory_order_relaxed)) start(tracer, span, {});
  }
  ActiveSpanScope(std::string_view tracer, std::string_view span, std::span<const ScopeAttribute> attributes) {
    if (apiCallsTraced.load(std::memory_order_relaxed)) start(tracer, span, attributes);
  }
  ActiveSpanScope(std::string_view tracer, std::string_view span, std::initializer_list<ScopeAttribute> attributes)
      : ActiveSpanScope(tracer, span, std::span<const ScopeAttribute>(attributes.begin(), attributes.size())) {}
  ~ActiveSpanScope() {
    if (span_) finish();
  }
  ActiveSpanScope(const ActiveSpanScope&) = delete;
  ActiveSpanScope& operator=(const ActiveSpanScope&) = delete;

private:
  void start(std::string_view tracer, std::string_view span, std::span<const ScopeAttribute> attributes);
  void finish() noexcept;

  std::shared_ptr<tracing::Span> span_;
  ContextToken activation_;
};

}  // namespace qorvex::tracing::python
