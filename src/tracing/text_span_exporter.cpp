#include "tracing/text_span_exporter.hpp"

#include <sstream>

namespace qorvex::tracing {

namespace {

const char* kindName(SpanKind kind) {
  switch (kind) {
    case SpanKind::Internal: return "Internal";
    case SpanKind::Server: return "Server";
    case SpanKind::Client: return "Client";
    case SpanKind::Producer: return "Producer";
    case SpanKind::Consumer: return "Consumer";
  }
  return "Unknown";
}

const char* statusName(StatusCode code) {
  switch (code) {
    case StatusCode::Unset: return "Unset";
    case StatusCode::Ok: return "Ok";
    case StatusCode::Error: return "Error";
  }
  return "Unknown";
}

void writeValue(std::ostream& out, const AttributeValue& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>)
          out << (v ? "true" : "false");
        else
          out << v;
      },
      value);
}

// One line per attribute: indent, key, ": ", value.
void writeAttributes(std::ostream& out, const Attributes& attributes, const char* indent) {
  for (const auto& [key, value] : attributes.entries()) {
    out << indent << key << ": ";
    writeValue(out, value);
    out << '\n';
  }
}

}  // namespace

std::string formatSpanText(const SpanData& span) {
  std::ostringstream out;
  out.precision(17);
  out << "{\n";
  out << "  name          : " << span.name << '\n';
  out << "  trace_id      : " << toHex(span.context.traceId) << '\n';
  out << "  span_id       : " << toHex(span.context.spanId) << '\n';
  out << "  tracestate    : " << span.traceState << '\n';
  out << "  parent_span_id: " << toHex(span.parentSpanId) << '\n';
  out << "  start         : " << span.startNs << '\n';
  out << "  duration      : " << (span.endNs >= span.startNs ? span.endNs - span.startNs : 0) << '\n';
  out << "  description   : " << span.statusDescription << '\n';
  out << "  span kind     : " << kindName(span.kind) << '\n';
  out << "  status        : " << statusName(span.status) << '\n';
  out << "  attributes    : \n";
  writeAttributes(out, span.attributes, "\t");
  out << "  events        : \n";
  for (const auto& event : span.events) {
    out << "\t{\n";
    out << "\t  name          : " << event.name << '\n';
    out << "\t  timestamp     : " << event.timeNs << '\n';
    out << "\t  attributes    : \n";
    writeAttributes(out, event.attributes, "\t\t");
    out << "\t}\n";
  }
  out << "  links         : \n";
  out << "  resources     : \n";
  if (span.resource) writeAttributes(out, span.resource->attributes, "\t");
  out << "  instr-lib     : ";
  if (span.scope) out << span.scope->name << (span.scope->version.empty() ? "" : "-") << span.scope->version;
  out << "\n}\n";
  return out.str();
}

ExportResult TextSpanExporter::exportSpans(const std::vector<std::unique_ptr<SpanData>>& batch) {
  std::string text;
  for (const auto& span : batch) text += formatSpanText(*span);
  buffer_->append(text);
  return ExportResult::Success;
}

}  // namespace qorvex::tracing
