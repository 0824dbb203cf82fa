#include "tracing/otlp/otlp_grpc_exporter.hpp"

#include <grpcpp/grpcpp.h>

#include "logging/logger.hpp"
#include "opentelemetry/proto/collector/trace/v1/trace_service.grpc.pb.h"
#include "tracing/otlp/otlp_request.hpp"

namespace qorvex::tracing::otlp {

namespace pb_collector = opentelemetry::proto::collector::trace::v1;

struct OtlpGrpcExporter::Channel {
  std::unique_ptr<pb_collector::TraceService::Stub> stub;
};

OtlpGrpcExporter::OtlpGrpcExporter(OtlpOptions options)
    : options_(std::move(options)), channel_(std::make_unique<Channel>()) {
  std::shared_ptr<grpc::ChannelCredentials> credentials;
  if (options_.useTls) {
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = options_.caCertificatePem;
    credentials = grpc::SslCredentials(ssl);
  } else {
    credentials = grpc::InsecureChannelCredentials();
  }
  channel_->stub = pb_collector::TraceService::NewStub(grpc::CreateChannel(options_.endpoint, credentials));
}

OtlpGrpcExporter::~OtlpGrpcExporter() = default;

ExportResult OtlpGrpcExporter::exportSpans(const std::vector<std::unique_ptr<SpanData>>& batch) {
  if (batch.empty()) return ExportResult::Success;
  const auto request = makeExportRequest(batch);
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + options_.timeout);
  for (const auto& [key, value] : options_.headers) context.AddMetadata(key, value);
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return ExportResult::Failure;
    current_ = &context;
  }
  pb_collector::ExportTraceServiceResponse response;
  const auto status = channel_->stub->Export(&context, request, &response);
  {
    std::lock_guard lock(mutex_);
    current_ = nullptr;
  }
  if (!status.ok()) {
    // The endpoint and the error only: headers may carry credentials.
    QX_LOG(warning) << "Tracing: export of " << batch.size() << " span(s) to " << options_.endpoint
                    << " failed: " << status.error_message() << " (gRPC code " << status.error_code() << ").";
    return ExportResult::Failure;
  }
  return ExportResult::Success;
}

void OtlpGrpcExporter::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (current_) current_->TryCancel();
}

}  // namespace qorvex::tracing::otlp
