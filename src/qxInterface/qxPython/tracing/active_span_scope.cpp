#include "qxInterface/qxPython/tracing/active_span_scope.hpp"

#include "qxInterface/qxPython/tracing/tracing_state.hpp"

namespace qorvex::tracing::python {

void ActiveSpanScope::start(std::string_view tracer, std::string_view span,
                            std::span<const ScopeAttribute> attributes) {
  span_ = apiTracingState().startSpan(tracer, span, attributes);
  if (span_) activation_ = attachSpan(span_);
}

void ActiveSpanScope::finish() noexcept {
  activation_.release();
  span_.reset();  // the last reference: the span ends with the call
}

}  // namespace qorvex::tracing::python
