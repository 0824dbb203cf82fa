#include "tracing/batch_span_processor.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "logging/logger.hpp"
#include "utils/exception/thread_start_failure.hpp"

namespace qorvex::tracing {

struct BatchSpanProcessor::State {
  std::unique_ptr<SpanExporter> exporter;
  BatchSpanProcessorOptions options;

  std::mutex mutex;
  std::condition_variable wake;      // the worker waits on it
  std::condition_variable progress;  // flushes and shutdown wait on it
  std::deque<std::unique_ptr<SpanData>> queue;
  std::uint64_t flushRequested = 0;  // generation asked for
  std::uint64_t flushDone = 0;       // generation whose spans were handed over
  std::size_t inFlight = 0;          // spans taken by the worker, not yet exported
  bool stopping = false;
  bool stopped = false;
  bool dropping = false;
  std::uint64_t dropped = 0;
  std::uint64_t droppedInRun = 0;

  void run();
  void noteDropRunEnd() {
    if (!dropping) return;
    QX_LOG(warning) << "Tracing: the span queue was full; " << droppedInRun << " span(s) were dropped.";
    dropping = false;
    droppedInRun = 0;
  }
};

void BatchSpanProcessor::State::run() {
  std::unique_lock lock(mutex);
  for (;;) {
    auto due = [this] {
      return stopping || flushRequested != flushDone || queue.size() >= options.maxExportBatchSize ||
             (options.scheduleDelay.count() == 0 && !queue.empty());
    };
    if (options.scheduleDelay.count() == 0)
      wake.wait(lock, due);
    else
      wake.wait_for(lock, options.scheduleDelay, due);

    const auto generation = flushRequested;
    const bool stop = stopping;
    std::vector<std::unique_ptr<SpanData>> taken(std::make_move_iterator(queue.begin()),
                                                 std::make_move_iterator(queue.end()));
    queue.clear();
    inFlight = taken.size();
    noteDropRunEnd();
    lock.unlock();

    std::vector<std::unique_ptr<SpanData>> batch;
    for (std::size_t i = 0; i < taken.size();) {
      batch.clear();
      for (; i < taken.size() && batch.size() < options.maxExportBatchSize; ++i) batch.push_back(std::move(taken[i]));
      exporter->exportSpans(batch);
      std::lock_guard count(mutex);
      inFlight = taken.size() - i;
    }

    lock.lock();
    flushDone = generation;
    progress.notify_all();
    if (stop && queue.empty()) {
      stopped = true;
      progress.notify_all();
      return;
    }
  }
}

BatchSpanProcessor::BatchSpanProcessor(std::unique_ptr<SpanExporter> exporter,
                                       const BatchSpanProcessorOptions& options)
    : state_(std::make_shared<State>()) {
  if (!exporter) throw std::invalid_argument("a batch span processor needs an exporter");
  if (options.maxQueueSize == 0) throw std::invalid_argument("the span queue size must be at least 1");
  if (options.maxExportBatchSize == 0) throw std::invalid_argument("the export batch size must be at least 1");
  state_->exporter = std::move(exporter);
  state_->options = options;
  try {
    worker_ = std::thread([state = state_] { state->run(); });
  } catch (const std::system_error& e) {
    raiseThreadStartFailure("the span export", e);
  }
}

BatchSpanProcessor::~BatchSpanProcessor() {
  if (inherited() && worker_.joinable()) {
    // The parent's worker: its handle is let go unjoined (a std::thread
    // destroyed joinable ends the process), with what the worker holds;
    // the process's end frees them.
    static_cast<void>(new std::thread(std::move(worker_)));
    return;
  }
  shutdown(std::chrono::seconds(30));
}

void BatchSpanProcessor::onEnd(std::unique_ptr<SpanData> span) {
  if (inherited()) return;
  std::lock_guard lock(state_->mutex);
  if (state_->stopping) return;
  if (state_->queue.size() >= state_->options.maxQueueSize) {
    ++state_->dropped;
    ++state_->droppedInRun;
    if (!state_->dropping) {
      state_->dropping = true;
      QX_LOG(warning) << "Tracing: the span queue is full (" << state_->options.maxQueueSize
                      << " spans); dropping spans until it has room.";
    }
    return;
  }
  state_->queue.push_back(std::move(span));
  if (state_->options.scheduleDelay.count() == 0 || state_->queue.size() >= state_->options.maxExportBatchSize)
    state_->wake.notify_one();
}

bool BatchSpanProcessor::forceFlush(std::chrono::microseconds timeout) {
  if (inherited()) return false;
  std::unique_lock lock(state_->mutex);
  if (state_->stopping) return true;
  const auto target = ++state_->flushRequested;
  state_->wake.notify_one();
  const bool done = state_->progress.wait_for(lock, timeout, [&] { return state_->flushDone >= target || state_->stopped; });
  if (!done)
    QX_LOG(warning) << "Tracing: flush timed out with " << state_->queue.size() + state_->inFlight
                    << " span(s) not yet exported.";
  return done;
}

bool BatchSpanProcessor::shutdown(std::chrono::microseconds timeout) {
  // The worker is the parent's: nothing to stop here.
  if (inherited()) return false;
  std::lock_guard once(shutdownMutex_);
  if (!worker_.joinable()) return true;
  bool done = true;
  {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_one();
    done = state_->progress.wait_for(lock, timeout, [&] { return state_->stopped; });
    if (!done)
      QX_LOG(warning) << "Tracing: shutdown timed out with " << state_->queue.size() + state_->inFlight
                      << " span(s) not exported; they are dropped.";
  }
  // Past the bound the stalled export is cancelled, so the join is short.
  if (!done) state_->exporter->cancel();
  worker_.join();
  return done;
}

std::uint64_t BatchSpanProcessor::droppedSpans() const {
  std::lock_guard lock(state_->mutex);
  return state_->dropped;
}

}  // namespace qorvex::tracing
