#include "tracing/otlp/otlp_request.hpp"

#include "tracing/otlp/utf8.hpp"

namespace qorvex::tracing::otlp {

namespace {

namespace pb_common = opentelemetry::proto::common::v1;
namespace pb_trace = opentelemetry::proto::trace::v1;

void fillValue(pb_common::AnyValue& out, const AttributeValue& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>)
          out.set_bool_value(v);
        else if constexpr (std::is_same_v<T, std::int64_t>)
          out.set_int_value(v);
        else if constexpr (std::is_same_v<T, double>)
          out.set_double_value(v);
        else
          out.set_string_value(toValidUtf8(v));
      },
      value);
}

template <class Repeated>
void fillAttributes(Repeated& out, const Attributes& attributes) {
  for (const auto& [key, value] : attributes.entries()) {
    auto* kv = out.Add();
    kv->set_key(toValidUtf8(key));
    fillValue(*kv->mutable_value(), value);
  }
}

template <std::size_t N>
std::string bytesOf(const std::array<std::uint8_t, N>& id) {
  return std::string(reinterpret_cast<const char*>(id.data()), N);
}

void fillSpan(pb_trace::Span& out, const SpanData& span) {
  out.set_trace_id(bytesOf(span.context.traceId));
  out.set_span_id(bytesOf(span.context.spanId));
  out.set_trace_state(toValidUtf8(span.traceState));
  if (isValidId(span.parentSpanId)) out.set_parent_span_id(bytesOf(span.parentSpanId));
  out.set_name(toValidUtf8(span.name));
  out.set_kind(static_cast<pb_trace::Span::SpanKind>(static_cast<int>(span.kind)));
  out.set_start_time_unix_nano(span.startNs);
  out.set_end_time_unix_nano(span.endNs);
  fillAttributes(*out.mutable_attributes(), span.attributes);
  for (const auto& event : span.events) {
    auto* e = out.add_events();
    e->set_time_unix_nano(event.timeNs);
    e->set_name(toValidUtf8(event.name));
    fillAttributes(*e->mutable_attributes(), event.attributes);
  }
  if (span.status != StatusCode::Unset) {
    out.mutable_status()->set_code(static_cast<pb_trace::Status::StatusCode>(static_cast<int>(span.status)));
    out.mutable_status()->set_message(toValidUtf8(span.statusDescription));
  }
}

}  // namespace

opentelemetry::proto::collector::trace::v1::ExportTraceServiceRequest makeExportRequest(
    const std::vector<std::unique_ptr<SpanData>>& batch) {
  opentelemetry::proto::collector::trace::v1::ExportTraceServiceRequest request;
  // Few resources and scopes per batch: linear look-ups keep the first-seen order.
  std::vector<std::pair<const Resource*, pb_trace::ResourceSpans*>> resources;
  std::vector<std::pair<std::pair<const pb_trace::ResourceSpans*, const InstrumentationScope*>, pb_trace::ScopeSpans*>>
      scopes;
  for (const auto& span : batch) {
    const Resource* resource = span->resource.get();
    pb_trace::ResourceSpans* rs = nullptr;
    for (auto& [r, out] : resources)
      if (r == resource) rs = out;
    if (!rs) {
      rs = request.add_resource_spans();
      if (resource) {
        fillAttributes(*rs->mutable_resource()->mutable_attributes(), resource->attributes);
        rs->set_schema_url(toValidUtf8(resource->schemaUrl));
      }
      resources.emplace_back(resource, rs);
    }
    const InstrumentationScope* scope = span->scope.get();
    pb_trace::ScopeSpans* ss = nullptr;
    for (auto& [key, out] : scopes) {
      if (key.first != rs) continue;
      const auto* s = key.second;
      if (s == scope || (s && scope && s->name == scope->name && s->version == scope->version)) ss = out;
    }
    if (!ss) {
      ss = rs->add_scope_spans();
      if (scope) {
        ss->mutable_scope()->set_name(toValidUtf8(scope->name));
        ss->mutable_scope()->set_version(toValidUtf8(scope->version));
        ss->set_schema_url(toValidUtf8(scope->schemaUrl));
      }
      scopes.push_back({{rs, scope}, ss});
    }
    fillSpan(*ss->add_spans(), *span);
  }
  return request;
}

}  // namespace qorvex::tracing::otlp
