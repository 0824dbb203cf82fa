#pragma once
// The exporter and processor objects a script configures tracing with. They
// describe pipelines; each `makeProcessor` builds a new one.
#include <cstdint>
#include <memory>
#include <string>

#include "tracing/batch_span_processor.hpp"
#include "tracing/span_exporter.hpp"
#include "tracing/span_processor.hpp"
#include "tracing/text_buffer.hpp"
#include "utils/shared_maker.hpp"

namespace qorvex::tracing::python {

class SpanExporter : public std::enable_shared_from_this<SpanExporter> {
public:
  virtual ~SpanExporter() = default;
  virtual std::unique_ptr<tracing::SpanExporter> makeExporter() = 0;
};

class GrpcExporter : public SpanExporter, public SharedMaker<GrpcExporter> {
public:
  GrpcExporter(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}
  std::unique_ptr<tracing::SpanExporter> makeExporter() override;
  std::string endpoint() const;

private:
  std::string host_;
  std::uint16_t port_;
};

// The text buffer is shared with every exporter made from this object, so
// a pipeline that outlives the object still writes into live memory.
class OstreamExporter : public SpanExporter, public SharedMaker<OstreamExporter> {
public:
  std::unique_ptr<tracing::SpanExporter> makeExporter() override;
  std::string read_traces() const { return buffer_->read(); }
  void clear_traces() { buffer_->clear(); }

private:
  std::shared_ptr<TextBuffer> buffer_ = std::make_shared<TextBuffer>();
};

class SpanProcessor : public std::enable_shared_from_this<SpanProcessor> {
public:
  virtual ~SpanProcessor() = default;
  virtual std::unique_ptr<tracing::SpanProcessor> makeProcessor() = 0;
};

class BatchSpanProcessor : public SpanProcessor, public SharedMaker<BatchSpanProcessor> {
public:
  // Throws std::invalid_argument without an exporter or with a queue or
  // batch size of zero.
  BatchSpanProcessor(std::shared_ptr<SpanExporter> exporter, std::uint64_t numSpans,
                     std::uint64_t exportDelayMillis, std::uint64_t maxBatchSize);
  std::unique_ptr<tracing::SpanProcessor> makeProcessor() override;

private:
  std::shared_ptr<SpanExporter> exporter_;
  BatchSpanProcessorOptions options_;
};

}  // namespace qorvex::tracing::python
