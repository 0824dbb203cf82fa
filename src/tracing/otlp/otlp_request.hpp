#pragma once
// A batch of spans as one OTLP export request: one ResourceSpans per
// resource (per provider), one ScopeSpans per tracer name and version.
#include <memory>
#include <vector>

#include "opentelemetry/proto/collector/trace/v1/trace_service.pb.h"
#include "tracing/span_data.hpp"

namespace qorvex::tracing::otlp {

opentelemetry::proto::collector::trace::v1::ExportTraceServiceRequest makeExportRequest(
    const std::vector<std::unique_ptr<SpanData>>& batch);

}  // namespace qorvex::tracing::otlp
