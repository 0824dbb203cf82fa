#include "tracing/batch_span_processor.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include "support/param_names.hpp"
#include "tracing/text_span_exporter.hpp"

namespace qorvex::tracing {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 20s;

// Counts exported spans; can be told to hold each export until released or
// cancelled.
class RecordingExporter final : public SpanExporter {
public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t exported = 0;
    std::size_t calls = 0;
    std::size_t largestBatch = 0;
    bool hold = false;
    bool cancelled = false;

    bool waitFor(std::function<bool()> predicate) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, kWait, predicate);
    }
  };

  explicit RecordingExporter(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  ExportResult exportSpans(const std::vector<std::unique_ptr<SpanData>>& batch) override {
    std::unique_lock lock(shared_->mutex);
    ++shared_->calls;
    shared_->changed.notify_all();
    shared_->changed.wait(lock, [&] { return !shared_->hold || shared_->cancelled; });
    if (shared_->cancelled) return ExportResult::Failure;
    shared_->exported += batch.size();
    shared_->largestBatch = std::max(shared_->largestBatch, batch.size());
    shared_->changed.notify_all();
    return ExportResult::Success;
  }
  void cancel() override {
    std::lock_guard lock(shared_->mutex);
    shared_->cancelled = true;
    shared_->changed.notify_all();
  }

private:
  std::shared_ptr<Shared> shared_;
};

std::unique_ptr<SpanData> span(const char* name = "s") {
  auto data = std::make_unique<SpanData>();
  data->name = name;
  data->context.traceId = randomTraceId();
  data->context.spanId = randomSpanId();
  return data;
}

struct ZeroCase {
  const char* name;
  BatchSpanProcessorOptions options;
};
void PrintTo(const ZeroCase& c, std::ostream* os) { *os << c.name; }

class BatchZeroValues : public ::testing::TestWithParam<ZeroCase> {};

TEST_P(BatchZeroValues, AreRefused) {
  auto shared = std::make_shared<RecordingExporter::Shared>();
  EXPECT_THROW(BatchSpanProcessor(std::make_unique<RecordingExporter>(shared), GetParam().options),
               std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchZeroValues,
                         ::testing::Values(ZeroCase{"QueueOfZero", {0, 10ms, 16}},
                                           ZeroCase{"BatchOfZero", {64, 10ms, 0}}),
                         test::CaseName());

TEST(BatchSpanProcessor, RefusesAMissingExporter) {
  EXPECT_THROW(BatchSpanProcessor(nullptr, {}), std::invalid_argument);
}

TEST(BatchSpanProcessor, DelayOfZeroExportsAsSoonAsSpansArrive) {
  auto shared = std::make_shared<RecordingExporter::Shared>();
  BatchSpanProcessor processor(std::make_unique<RecordingExporter>(shared), {64, 0ms, 16});
  processor.onEnd(span());
  EXPECT_TRUE(shared->waitFor([&] { return shared->exported == 1; }));
  processor.onEnd(span());
  EXPECT_TRUE(shared->waitFor([&] { return shared->exported == 2; }));
}

TEST(BatchSpanProcessor, FlushExportsInBatchesOfAtMostTheBatchSize) {
  auto shared = std::make_shared<RecordingExporter::Shared>();
  BatchSpanProcessor processor(std::make_unique<RecordingExporter>(shared), {64, 1h, 3});
  for (int i = 0; i < 10; ++i) processor.onEnd(span());
  EXPECT_TRUE(processor.forceFlush(kWait));
  std::lock_guard lock(shared->mutex);
  EXPECT_EQ(shared->exported, 10u);
  EXPECT_EQ(shared->largestBatch, 3u);
}

TEST(BatchSpanProcessor, FullQueueDropsAndCountsSpans) {
  auto shared = std::make_shared<RecordingExporter::Shared>();
  shared->hold = true;
  BatchSpanProcessor processor(std::make_unique<RecordingExporter>(shared), {2, 0ms, 1});
  processor.onEnd(span());
  ASSERT_TRUE(shared->waitFor([&] { return shared->calls == 1; }));  // the worker holds one span
  for (int i = 0; i < 5; ++i) processor.onEnd(span());
  EXPECT_EQ(processor.droppedSpans(), 3u);
  {
    std::lock_guard lock(shared->mutex);
    shared->hold = false;
    shared->changed.notify_all();
  }
  EXPECT_TRUE(processor.forceFlush(kWait));
  std::lock_guard lock(shared->mutex);
  EXPECT_EQ(shared->exported, 3u);
}

TEST(BatchSpanProcessor, ShutdownPastItsBoundCancelsTheStalledExport) {
  auto shared = std::make_shared<RecordingExporter::Shared>();
  shared->hold = true;
  BatchSpanProcessor processor(std::make_unique<RecordingExporter>(shared), {64, 0ms, 1});
  processor.onEnd(span());
  processor.onEnd(span());
  ASSERT_TRUE(shared->waitFor([&] { return shared->calls == 1; }));
  EXPECT_FALSE(processor.forceFlush(1ms));
  auto done = std::async(std::launch::async, [&] { return processor.shutdown(10ms); });
  ASSERT_EQ(done.wait_for(kWait), std::future_status::ready);
  EXPECT_FALSE(done.get());
  std::lock_guard lock(shared->mutex);
  EXPECT_TRUE(shared->cancelled);
  EXPECT_EQ(shared->exported, 0u);
}

TEST(BatchSpanProcessor, ShutdownExportsWhatIsQueuedAndThenDropsNewSpans) {
  auto shared = std::make_shared<RecordingExporter::Shared>();
  BatchSpanProcessor processor(std::make_unique<RecordingExporter>(shared), {64, 1h, 64});
  processor.onEnd(span());
  EXPECT_TRUE(processor.shutdown(kWait));
  processor.onEnd(span());
  EXPECT_TRUE(processor.shutdown(kWait));
  EXPECT_TRUE(processor.forceFlush(kWait));
  std::lock_guard lock(shared->mutex);
  EXPECT_EQ(shared->exported, 1u);
}

// A child made by fork() has not the parent's worker (here held inside an
// export): its processor drops what ends and flushes, shuts down and goes
// without waiting for it. The child reports each step by its exit status.
TEST(BatchSpanProcessor, InAForkedChildNeitherWaitsForNorJoinsTheParentsWorker) {
  auto shared = std::make_shared<RecordingExporter::Shared>();
  shared->hold = true;
  auto processor = std::make_unique<BatchSpanProcessor>(std::make_unique<RecordingExporter>(shared),
                                                        BatchSpanProcessorOptions{64, 0ms, 1});
  processor->onEnd(span());
  ASSERT_TRUE(shared->waitFor([&] { return shared->calls == 1; }));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    processor->onEnd(span());
    if (processor->forceFlush(1h)) ::_exit(2);
    if (processor->shutdown(1h)) ::_exit(3);
    processor.reset();
    ::_exit(0);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  EXPECT_NE(ended, 0) << "the child still waited after " << kWait.count() << " s";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  {
    std::lock_guard lock(shared->mutex);
    shared->hold = false;
  }
  shared->changed.notify_all();
}

// Readers read and clear the text while the worker appends to it: every
// read sees whole span blocks (run under the thread sanitizer).
TEST(TextSpanExporter, ReadersClearWhileSpansAreExported) {
  auto buffer = std::make_shared<TextBuffer>();
  BatchSpanProcessor processor(std::make_unique<TextSpanExporter>(buffer), {4096, 0ms, 4});
  std::atomic<bool> producing{true};
  std::thread producer([&] {
    for (int i = 0; i < 2000; ++i) processor.onEnd(span());
    producing = false;
  });
  std::size_t blocks = 0;
  auto count = [&](const std::string& text) {
    for (std::size_t at = 0; (at = text.find("{\n  name", at)) != std::string::npos; ++at) ++blocks;
    if (!text.empty()) {
      EXPECT_EQ(text.substr(text.size() - 2), "}\n");
    }
  };
  while (producing) {
    count(buffer->read());
    buffer->clear();
  }
  producer.join();
  ASSERT_TRUE(processor.forceFlush(kWait));
  count(buffer->read());
  EXPECT_LE(blocks, 2000u);
  EXPECT_EQ(processor.droppedSpans(), 0u);
}

}  // namespace
}  // namespace qorvex::tracing
