#include "qxInterface/qxPython/tracing/spans.hpp"

#include "qxInterface/qxPython/tracing/tracing_state.hpp"

namespace py = pybind11;

namespace qorvex::tracing::python {

std::optional<AttributeValue> toAttributeValue(const py::handle& value) {
  if (py::isinstance<py::str>(value)) return AttributeValue(value.cast<std::string>());
  if (Py_TYPE(value.ptr()) == &PyBool_Type) return AttributeValue(value.ptr() == Py_True);
  if (py::isinstance<py::int_>(value)) return AttributeValue(value.cast<std::int64_t>());
  if (py::isinstance<py::float_>(value)) return AttributeValue(value.cast<double>());
  return std::nullopt;
}

Attributes toSpanAttributes(const py::dict& attributes) {
  Attributes result;
  for (const auto& [key, value] : attributes) {
    if (!py::isinstance<py::str>(key)) continue;
    if (auto converted = toAttributeValue(value)) result.set(key.cast<std::string>(), std::move(*converted));
  }
  return result;
}

std::shared_ptr<NoopSpan> noopSpanInstance() {
  static const std::shared_ptr<NoopSpan> span = NoopSpan::makeShared();
  return span;
}

// TelemetrySpan

TelemetrySpan::TelemetrySpan(std::shared_ptr<tracing::Span> span)
    : span_(std::move(span)), activation_(std::make_unique<ContextToken>(attachSpan(span_))) {}

TelemetrySpan::~TelemetrySpan() { activation_.reset(); }

void TelemetrySpan::set_attribute(const std::string& name, const py::object& value) {
  if (auto converted = toAttributeValue(value)) span_->setAttribute(name, std::move(*converted));
}

void TelemetrySpan::add_event(const std::string& name) { span_->addEvent(name); }

void TelemetrySpan::add_event(const std::string& name, const py::dict& attributes) {
  span_->addEvent(name, toSpanAttributes(attributes));
}

void TelemetrySpan::register_error(const std::string& message) { span_->setStatus(StatusCode::Error, message); }

void TelemetrySpan::exit(const py::object& type, const py::object&, const py::object&) {
  if (!type.is_none()) {
    py::object text = py::module_::import("traceback").attr("format_exc")();
    if (!py::isinstance<py::str>(text)) text = py::str(text);
    span_->setStatus(StatusCode::Error, text.cast<std::string>());
  }
  end();
}

void TelemetrySpan::end() {
  span_->end();
  activation_.reset();
}

// TelemetryTracer

std::shared_ptr<tracing::Tracer> TelemetryTracer::providerTracer() const {
  if (auto provider = tracingState().provider()) return provider->getTracer(name_, version_);
  return nullptr;
}

std::shared_ptr<Span> TelemetryTracer::start(const std::string& name, const py::dict* attributes, Span* parent) {
  if (!tracingState().isEnabled()) return noopSpanInstance();
  const tracing::SpanContext* parentContext = nullptr;
  if (parent && parent->underlyingSpan()) parentContext = &parent->underlyingSpan()->context();
  Attributes converted = attributes ? toSpanAttributes(*attributes) : Attributes();
  auto tracer = providerTracer();
  if (!tracer) return TelemetrySpan::makeShared(tracing::Span::invalid());
  return TelemetrySpan::makeShared(tracer->startSpan(name, std::move(converted), parentContext));
}

std::shared_ptr<Span> TelemetryTracer::start_span(const std::string& name, const py::dict& attributes, Span& parent) {
  return start(name, &attributes, &parent);
}
std::shared_ptr<Span> TelemetryTracer::start_span(const std::string& name, Span& parent) {
  return start(name, nullptr, &parent);
}
std::shared_ptr<Span> TelemetryTracer::start_span(const std::string& name, const py::dict& attributes) {
  return start(name, &attributes, nullptr);
}
std::shared_ptr<Span> TelemetryTracer::start_span(const std::string& name) { return start(name, nullptr, nullptr); }

std::shared_ptr<Span> TelemetryTracer::get_current_span() {
  if (!tracingState().isEnabled()) return noopSpanInstance();
  return TelemetrySpan::makeShared(currentSpan());
}

}  // namespace qorvex::tracing::python
