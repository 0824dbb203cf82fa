#pragma once
// Starts spans of one instrumentation scope on one provider's pipeline.
#include <memory>
#include <string_view>

#include "tracing/span.hpp"

namespace qorvex::tracing {

class Tracer {
public:
  Tracer(std::shared_ptr<Pipeline> pipeline, std::shared_ptr<const InstrumentationScope> scope)
      : pipeline_(std::move(pipeline)), scope_(std::move(scope)) {}

  // Kind internal, start time now. The parent is `parent` when valid, else
  // the calling thread's active span, else none (a new trace). Every span is
  // recorded and sampled.
  std::shared_ptr<Span> startSpan(std::string_view name, Attributes attributes = {},
                                  const SpanContext* parent = nullptr) const;

  const InstrumentationScope& scope() const noexcept { return *scope_; }

private:
  std::shared_ptr<Pipeline> pipeline_;
  std::shared_ptr<const InstrumentationScope> scope_;
};

}  // namespace qorvex::tracing
