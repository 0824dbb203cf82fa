#include "tracing/text_span_exporter.hpp"

#include <charconv>
#include <string_view>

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

void appendNumber(std::string& out, auto value) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void appendValue(std::string& out, const AttributeValue& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>)
          out.append(v ? "true" : "false");
        else if constexpr (std::is_same_v<T, std::string>)
          out.append(v);
        else
          appendNumber(out, v);  // shortest text that reads back the same value
      },
      value);
}

// One line per attribute: indent, key, ": ", value.
void appendAttributes(std::string& out, const Attributes& attributes, std::string_view indent) {
  for (const auto& [key, value] : attributes.entries()) {
    out.append(indent).append(key).append(": ");
    appendValue(out, value);
    out.push_back('\n');
  }
}

void appendLine(std::string& out, std::string_view label, std::string_view value) {
  out.append(label).append(value).push_back('\n');
}

}  // namespace

void appendSpanText(std::string& out, const SpanData& span) {
  out.append("{\n");
  appendLine(out, "  name          : ", span.name);
  appendLine(out, "  trace_id      : ", toHex(span.context.traceId));
  appendLine(out, "  span_id       : ", toHex(span.context.spanId));
  appendLine(out, "  tracestate    : ", span.traceState);
  appendLine(out, "  parent_span_id: ", toHex(span.parentSpanId));
  out.append("  start         : ");
  appendNumber(out, span.startNs);
  out.append("\n  duration      : ");
  appendNumber(out, span.endNs >= span.startNs ? span.endNs - span.startNs : 0);
  out.push_back('\n');
  appendLine(out, "  description   : ", span.statusDescription);
  appendLine(out, "  span kind     : ", kindName(span.kind));
  appendLine(out, "  status        : ", statusName(span.status));
  out.append("  attributes    : \n");
  appendAttributes(out, span.attributes, "\t");
  out.append("  events        : \n");
  for (const auto& event : span.events) {
    out.append("\t{\n");
    appendLine(out, "\t  name          : ", event.name);
    out.append("\t  timestamp     : ");
    appendNumber(out, event.timeNs);
    out.append("\n\t  attributes    : \n");
    appendAttributes(out, event.attributes, "\t\t");
    out.append("\t}\n");
  }
  out.append("  links         : \n");
  out.append("  resources     : \n");
  if (span.resource) appendAttributes(out, span.resource->attributes, "\t");
  out.append("  instr-lib     : ");
  if (span.scope) {
    out.append(span.scope->name);
    if (!span.scope->version.empty()) out.append("-").append(span.scope->version);
  }
  out.append("\n}\n");
}

std::string formatSpanText(const SpanData& span) {
  std::string text;
  appendSpanText(text, span);
  return text;
}

ExportResult TextSpanExporter::exportSpans(const std::vector<std::unique_ptr<SpanData>>& batch) {
  std::string text;
  for (const auto& span : batch) appendSpanText(text, *span);
  buffer_->append(text);
  return ExportResult::Success;
}

}  // namespace qorvex::tracing
