#include "qxInterface/qxPython/tracing/exporters.hpp"

#include <stdexcept>

#include "tracing/otlp/otlp_grpc_exporter.hpp"
#include "tracing/otlp/otlp_options.hpp"
#include "tracing/text_span_exporter.hpp"

namespace qorvex::tracing::python {

std::string GrpcExporter::endpoint() const { return otlp::formatEndpoint(host_, port_); }

std::unique_ptr<tracing::SpanExporter> GrpcExporter::makeExporter() {
  return std::make_unique<otlp::OtlpGrpcExporter>(otlp::optionsFromEnvironment(endpoint()));
}

std::unique_ptr<tracing::SpanExporter> OstreamExporter::makeExporter() {
  return std::make_unique<TextSpanExporter>(buffer_);
}

BatchSpanProcessor::BatchSpanProcessor(std::shared_ptr<SpanExporter> exporter, std::uint64_t numSpans,
                                       std::uint64_t exportDelayMillis, std::uint64_t maxBatchSize)
    : exporter_(std::move(exporter)),
      options_{numSpans, std::chrono::milliseconds(exportDelayMillis), maxBatchSize} {
  if (!exporter_) throw std::invalid_argument("BatchSpanProcessor needs an exporter.");
  if (numSpans == 0) throw std::invalid_argument("num_spans must be at least 1: a queue of 0 drops every span.");
  if (maxBatchSize == 0)
    throw std::invalid_argument("max_batch_size must be at least 1: a batch of 0 never empties the queue.");
}

std::unique_ptr<tracing::SpanProcessor> BatchSpanProcessor::makeProcessor() {
  return std::make_unique<tracing::BatchSpanProcessor>(exporter_->makeExporter(), options_);
}

}  // namespace qorvex::tracing::python
