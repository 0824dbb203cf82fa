#pragma once
// Receives ended spans and hands them on to an exporter.
#include <chrono>
#include <memory>

#include "tracing/span_data.hpp"

namespace qorvex::tracing {

class SpanProcessor {
public:
  virtual ~SpanProcessor() = default;
  virtual void onEnd(std::unique_ptr<SpanData> span) = 0;
  // Both return whether everything queued was handed over within the time-out.
  virtual bool forceFlush(std::chrono::microseconds timeout) = 0;
  virtual bool shutdown(std::chrono::microseconds timeout) = 0;
};

}  // namespace qorvex::tracing
