#include "tracing/span.hpp"

#include <chrono>

#include "tracing/span_processor.hpp"

namespace qorvex::tracing {

std::uint64_t nowNs() noexcept {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

Span::Span(std::shared_ptr<Pipeline> pipeline, std::unique_ptr<SpanData> data)
    : context_(data->context), pipeline_(std::move(pipeline)), data_(std::move(data)) {}

Span::~Span() { end(); }

const std::shared_ptr<Span>& Span::invalid() {
  static const std::shared_ptr<Span> span(new Span());
  return span;
}

bool Span::isRecording() const {
  std::lock_guard lock(mutex_);
  return data_ != nullptr;
}

void Span::setAttribute(std::string_view key, AttributeValue value) {
  std::lock_guard lock(mutex_);
  if (data_) data_->attributes.set(key, std::move(value));
}

void Span::addEvent(std::string_view name, Attributes attributes) {
  std::lock_guard lock(mutex_);
  if (data_) data_->events.push_back(SpanEvent{std::string(name), nowNs(), std::move(attributes)});
}

void Span::setStatus(StatusCode code, std::string_view description) {
  std::lock_guard lock(mutex_);
  if (!data_) return;
  data_->status = code;
  data_->statusDescription = code == StatusCode::Error ? std::string(description) : std::string();
}

void Span::end() {
  std::unique_ptr<SpanData> data;
  {
    std::lock_guard lock(mutex_);
    data = std::move(data_);
  }
  if (!data) return;
  data->endNs = nowNs();
  pipeline_->processor->onEnd(std::move(data));
}

}  // namespace qorvex::tracing
