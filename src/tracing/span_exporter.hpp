#pragma once
// Where batches of ended spans go.
#include <memory>
#include <vector>

#include "tracing/span_data.hpp"

namespace qorvex::tracing {

enum class ExportResult { Success, Failure };

class SpanExporter {
public:
  virtual ~SpanExporter() = default;
  // One call per batch, from the processor's worker thread.
  virtual ExportResult exportSpans(const std::vector<std::unique_ptr<SpanData>>& batch) = 0;
  // Aborts an export in progress and refuses later ones, so that a bounded
  // shutdown can end even while the destination stalls. Any thread.
  virtual void cancel() {}
};

}  // namespace qorvex::tracing
