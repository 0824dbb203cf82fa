#pragma once
// Queues ended spans and exports them in batches from a worker thread of its
// own: every `scheduleDelay`, as soon as a full batch waits, or on a flush.
// A delay of zero exports as soon as spans arrive.
//
// A child made by fork() has not the worker, and the state's lock may have
// been held at the fork: there the processor drops what ends, flushes
// nothing and stops without waiting for (or joining) the parent's worker.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "tracing/span_exporter.hpp"
#include "tracing/span_processor.hpp"

namespace qorvex::tracing {

struct BatchSpanProcessorOptions {
  std::uint64_t maxQueueSize = 2048;
  std::chrono::milliseconds scheduleDelay{5000};
  std::uint64_t maxExportBatchSize = 512;
};

class BatchSpanProcessor final : public SpanProcessor {
public:
  // Throws std::invalid_argument for a queue or batch size of zero: the one
  // drops every span, the other never empties the queue.
  BatchSpanProcessor(std::unique_ptr<SpanExporter> exporter, const BatchSpanProcessorOptions& options);
  ~BatchSpanProcessor() override;

  void onEnd(std::unique_ptr<SpanData> span) override;
  bool forceFlush(std::chrono::microseconds timeout) override;
  // Exports what is queued and stops the worker. Past the time-out the
  // export in progress is cancelled and the spans left are logged.
  bool shutdown(std::chrono::microseconds timeout) override;

  // Spans dropped because the queue was full, since construction.
  std::uint64_t droppedSpans() const;

private:
  struct State;
  // Made in another process, whose worker this one (a forked child) lacks.
  bool inherited() const noexcept { return ::getpid() != ownerPid_; }

  const pid_t ownerPid_ = ::getpid();
  std::shared_ptr<State> state_;
  std::mutex shutdownMutex_;  // one shutdown joins the worker
  std::thread worker_;
};

}  // namespace qorvex::tracing
