#include "tracing/tracer_provider.hpp"

#include <atomic>

namespace qorvex::tracing {

namespace {
std::atomic<std::int64_t> destructionBoundUs{30'000'000};
}

TracerProvider::TracerProvider(std::unique_ptr<SpanProcessor> processor, Resource resource)
    : pipeline_(std::make_shared<Pipeline>(
          Pipeline{std::move(processor), std::make_shared<const Resource>(std::move(resource))})) {}

TracerProvider::~TracerProvider() {
  shutdown(std::chrono::microseconds(destructionBoundUs.load(std::memory_order_relaxed)));
}

void TracerProvider::setDestructionBound(std::chrono::microseconds bound) noexcept {
  destructionBoundUs.store(bound.count(), std::memory_order_relaxed);
}

std::shared_ptr<Tracer> TracerProvider::getTracer(std::string_view name, std::string_view version,
                                                  std::string_view schemaUrl) {
  std::lock_guard lock(mutex_);
  auto key = std::make_pair(std::string(name), std::string(version));
  auto& tracer = tracers_[key];
  if (!tracer)
    tracer = std::make_shared<Tracer>(pipeline_, std::make_shared<const InstrumentationScope>(InstrumentationScope{
                                                     key.first, key.second, std::string(schemaUrl)}));
  return tracer;
}

bool TracerProvider::forceFlush(std::chrono::microseconds timeout) {
  return pipeline_->processor->forceFlush(timeout);
}

bool TracerProvider::shutdown(std::chrono::microseconds timeout) {
  {
    std::lock_guard lock(mutex_);
    if (shutDown_) return true;
    shutDown_ = true;
  }
  return pipeline_->processor->shutdown(timeout);
}

}  // namespace qorvex::tracing
