#pragma once
// Sends each batch as one OTLP export request over gRPC.
#include <memory>
#include <mutex>

#include "tracing/otlp/otlp_options.hpp"
#include "tracing/span_exporter.hpp"

namespace grpc {
class ClientContext;
}

namespace qorvex::tracing::otlp {

class OtlpGrpcExporter final : public SpanExporter {
public:
  explicit OtlpGrpcExporter(OtlpOptions options);
  ~OtlpGrpcExporter() override;

  ExportResult exportSpans(const std::vector<std::unique_ptr<SpanData>>& batch) override;
  void cancel() override;

  const OtlpOptions& options() const noexcept { return options_; }

private:
  struct Channel;
  OtlpOptions options_;
  std::unique_ptr<Channel> channel_;
  std::mutex mutex_;
  grpc::ClientContext* current_ = nullptr;  // the export in progress, for cancel()
  bool cancelled_ = false;
};

}  // namespace qorvex::tracing::otlp
