#pragma once
// The two process-wide tracing states: the script's (`TracingState`) and
// that of the library's own API-call spans (`ApiTracingState`). Flushes and
// shutdowns wait without the interpreter lock and at most `waitBound()`, so
// each state has a lock of its own.
#include <pybind11/pybind11.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "qxInterface/qxPython/tracing/active_span_scope.hpp"
#include "qxInterface/qxPython/tracing/exporters.hpp"
#include "tracing/tracer_provider.hpp"

namespace qorvex::tracing::python {

using ResourceAttributes = Attributes;

const ResourceAttributes& defaultResourceAttributes();
// str keys only; str, bool, int and float values; other entries are skipped.
ResourceAttributes toResourceAttributes(const pybind11::dict& resource);

// The longest wait of a flush or shutdown (30 s); tests shorten it.
std::chrono::microseconds waitBound();
void setWaitBound(std::chrono::microseconds bound);

class ApiTracingState {
public:
  void install(std::unique_ptr<tracing::SpanProcessor> processor, const ResourceAttributes& attributes);
  // Shuts the provider down and removes it: API calls open no spans then.
  void uninstall();
  bool installed() const;
  void enable();
  void disable();
  void forceFlush();
  void shutdown();

  std::shared_ptr<tracing::Span> startSpan(std::string_view tracer, std::string_view span,
                                           std::span<const ScopeAttribute> attributes = {});

private:
  mutable std::mutex mutex_;
  std::shared_ptr<TracerProvider> provider_;
  std::shared_ptr<tracing::Tracer> lastTracer_;  // of provider_: API calls use one tracer name
};

ApiTracingState& apiTracingState();

class TracingState {
public:
  void configure(const pybind11::dict& resource, std::shared_ptr<SpanProcessor> processor, bool debug,
                 bool mergeAttributes);
  void enable();
  void disable();
  void forceFlush();
  void shutdown();
  bool isEnabled() const;
  std::shared_ptr<TracerProvider> provider() const;
  // The interpreter's exit: shuts both providers down (bounded) and lets
  // them go while gRPC and the logger still live.
  void shutdownAtExit();

private:
  mutable std::mutex mutex_;
  std::shared_ptr<SpanProcessor> processor_;
  std::shared_ptr<TracerProvider> provider_;
  bool debug_ = false;
  bool enabled_ = false;
};

TracingState& tracingState();

}  // namespace qorvex::tracing::python
