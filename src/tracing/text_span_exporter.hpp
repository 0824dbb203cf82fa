#pragma once
// Writes spans as text blocks into a shared buffer: one "{" ... "}" block per
// span, with "key : value" lines; ids in lower-case hex, times in ns. Texts
// are written byte for byte.
#include <memory>
#include <string>

#include "tracing/span_exporter.hpp"
#include "tracing/text_buffer.hpp"

namespace qorvex::tracing {

std::string formatSpanText(const SpanData& span);
void appendSpanText(std::string& out, const SpanData& span);

class TextSpanExporter final : public SpanExporter {
public:
  explicit TextSpanExporter(std::shared_ptr<TextBuffer> buffer) : buffer_(std::move(buffer)) {}
  ExportResult exportSpans(const std::vector<std::unique_ptr<SpanData>>& batch) override;

private:
  std::shared_ptr<TextBuffer> buffer_;
};

}  // namespace qorvex::tracing
