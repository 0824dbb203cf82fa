#include "tracing/tracer.hpp"

#include "tracing/runtime_context.hpp"

namespace qorvex::tracing {

std::shared_ptr<Span> Tracer::startSpan(std::string_view name, Attributes attributes,
                                        const SpanContext* parent) const {
  SpanContext parentContext;
  if (parent && parent->isValid())
    parentContext = *parent;
  else
    parentContext = currentSpan()->context();

  auto data = std::make_unique<SpanData>();
  data->name = std::string(name);
  if (parentContext.isValid()) {
    data->context.traceId = parentContext.traceId;
    data->parentSpanId = parentContext.spanId;
  } else {
    data->context.traceId = randomTraceId();
  }
  data->context.spanId = randomSpanId();
  data->startNs = nowNs();
  data->attributes = std::move(attributes);
  data->resource = pipeline_->resource;
  data->scope = scope_;
  return std::make_shared<Span>(pipeline_, std::move(data));
}

}  // namespace qorvex::tracing
