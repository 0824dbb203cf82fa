#pragma once
// A span being recorded. Ending it hands its data to the provider's
// processor; a span released without ending is ended then.
#include <memory>
#include <mutex>
#include <string_view>

#include "tracing/span_data.hpp"

namespace qorvex::tracing {

class SpanProcessor;

// What spans of one provider share: the processor and the resource. Spans
// keep it alive, so a span may end after its provider is gone.
struct Pipeline {
  std::unique_ptr<SpanProcessor> processor;
  std::shared_ptr<const Resource> resource;
};

class Span {
public:
  Span(std::shared_ptr<Pipeline> pipeline, std::unique_ptr<SpanData> data);
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

  // The shared non-recording span with an invalid context.
  static const std::shared_ptr<Span>& invalid();

  const SpanContext& context() const noexcept { return context_; }
  bool isRecording() const;

  void setAttribute(std::string_view key, AttributeValue value);
  void addEvent(std::string_view name, Attributes attributes = {});
  void setStatus(StatusCode code, std::string_view description);
  // Only the first call ends the span.
  void end();

private:
  Span() = default;

  SpanContext context_;
  mutable std::mutex mutex_;
  std::shared_ptr<Pipeline> pipeline_;
  std::unique_ptr<SpanData> data_;  // empty once ended, or for the invalid span
};

}  // namespace qorvex::tracing
