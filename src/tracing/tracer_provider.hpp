#pragma once
// Owns one pipeline (processor and resource) and hands out its tracers.
// Destroying the provider shuts it down, exporting what is still queued.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "tracing/span_processor.hpp"
#include "tracing/tracer.hpp"

namespace qorvex::tracing {

class TracerProvider {
public:
  TracerProvider(std::unique_ptr<SpanProcessor> processor, Resource resource);
  ~TracerProvider();
  TracerProvider(const TracerProvider&) = delete;
  TracerProvider& operator=(const TracerProvider&) = delete;

  std::shared_ptr<Tracer> getTracer(std::string_view name, std::string_view version = {},
                                     std::string_view schemaUrl = {});
  const Resource& resource() const noexcept { return *pipeline_->resource; }

  bool forceFlush(std::chrono::microseconds timeout);
  // Later calls do nothing and return true.
  bool shutdown(std::chrono::microseconds timeout);

  // How long the destructor waits for the last export.
  static void setDestructionBound(std::chrono::microseconds bound) noexcept;

private:
  std::shared_ptr<Pipeline> pipeline_;
  std::mutex mutex_;
  bool shutDown_ = false;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Tracer>> tracers_;
};

}  // namespace qorvex::tracing
