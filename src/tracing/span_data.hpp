#pragma once
// What an ended span hands to its processor and exporter.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tracing/attributes.hpp"
#include "tracing/ids.hpp"
#include "tracing/resource.hpp"

namespace qorvex::tracing {

enum class SpanKind : int { Internal = 1, Server = 2, Client = 3, Producer = 4, Consumer = 5 };
enum class StatusCode : int { Unset = 0, Ok = 1, Error = 2 };

struct SpanContext {
  TraceId traceId{};
  SpanId spanId{};
  bool isValid() const noexcept { return isValidId(traceId) && isValidId(spanId); }
};

struct InstrumentationScope {
  std::string name;
  std::string version;
  std::string schemaUrl;
};

struct SpanEvent {
  std::string name;
  std::uint64_t timeNs = 0;
  Attributes attributes;
};

struct SpanData {
  std::string name;
  SpanContext context;
  SpanId parentSpanId{};
  std::string traceState;
  SpanKind kind = SpanKind::Internal;
  std::uint64_t startNs = 0;
  std::uint64_t endNs = 0;
  Attributes attributes;
  std::vector<SpanEvent> events;
  StatusCode status = StatusCode::Unset;
  std::string statusDescription;
  std::shared_ptr<const Resource> resource;
  std::shared_ptr<const InstrumentationScope> scope;
};

// Wall-clock time in nanoseconds since the Unix epoch.
std::uint64_t nowNs() noexcept;

}  // namespace qorvex::tracing
