// The `_tracing` submodule of `core`: exporters, processors, the module
// functions, then the span and tracer classes, in that order (a class comes
// before every name whose signature names it).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <stdexcept>
#include <string>

#include "qxInterface/qxPython/registration.hpp"
#include "qxInterface/qxPython/tracing/exporters.hpp"
#include "qxInterface/qxPython/tracing/spans.hpp"
#include "qxInterface/qxPython/tracing/tracing_state.hpp"

namespace py = pybind11;

namespace qorvex::tracing::python {

namespace {

std::shared_ptr<NoopTracer> sharedNoopTracer() {
  static const std::shared_ptr<NoopTracer> tracer = NoopTracer::makeShared(std::string());
  return tracer;
}

std::shared_ptr<Tracer> getTracer(const std::string& name, const std::string& version) {
  if (tracingState().isEnabled()) return TelemetryTracer::makeShared(name, version);
  return sharedNoopTracer();
}

}  // namespace

template <class T>
void addSpanClass(py::module_& m, const char* name) {
  py::class_<T, Span, std::shared_ptr<T>>(m, name, "TelemetrySpan class.")
      .def("end", [](T& s) { s.end(); })
      .def(
          "set_attribute", [](T& s, const std::string& n, const py::object& v) { s.set_attribute(n, v); },
          py::arg("name"), py::arg("value"), "Set span attribute.")
      .def(
          "add_event", [](T& s, const std::string& n) { s.add_event(n); }, "Add event to the span.")
      .def(
          "add_event", [](T& s, const std::string& n, const py::dict& a) { s.add_event(n, a); },
          "Add event to the span.")
      .def(
          "register_error", [](T& s, const std::string& message) { s.register_error(message); },
          py::arg("message"), "Register error to span.")
      .def(
          "__enter__", [](T& s) -> T& { return static_cast<T&>(s.enter()); }, py::return_value_policy::reference,
          "Enter")
      .def(
          "__exit__",
          [](T& s, const py::object& type, const py::object& value, const py::object& traceback) {
            s.exit(type, value, traceback);
          },
          "Exit");
}

template <class T>
void addTracerClass(py::module_& m, const char* name) {
  py::class_<T, Tracer, std::shared_ptr<T>>(m, name, "TelemetryTracer class.")
      .def(py::init([](const std::string& n) { return T::makeShared(n); }), py::arg("name"))
      .def(py::init([](const std::string& n, const std::string& v) { return T::makeShared(n, v); }), py::arg("name"),
           py::arg("version"))
      .def(
          "start_span", [](T& t, const std::string& n) { return t.start_span(n); }, "Start span.")
      .def(
          "start_span", [](T& t, const std::string& n, const py::dict& a) { return t.start_span(n, a); },
          "Start span.")
      .def(
          "start_span", [](T& t, const std::string& n, Span& p) { return t.start_span(n, p); }, "Start span.")
      .def(
          "start_span", [](T& t, const std::string& n, const py::dict& a, Span& p) { return t.start_span(n, a, p); },
          "Start span.")
      .def(
          "get_current_span", [](T& t) { return t.get_current_span(); }, "Get current active span.");
}

void addTracingSubmodule(py::module_& core) {
  auto t = core.def_submodule("_tracing", "Tracing module.");

  py::class_<SpanExporter, std::shared_ptr<SpanExporter>>(t, "SpanExporter", "Span exporter interface.");
  py::class_<GrpcExporter, SpanExporter, std::shared_ptr<GrpcExporter>>(t, "GrpcExporter", "gRPC span exporter.")
      .def(py::init([](const std::string& host, std::uint16_t port) { return GrpcExporter::makeShared(host, port); }),
           py::arg("host"), py::arg("port"));
  py::class_<OstreamExporter, SpanExporter, std::shared_ptr<OstreamExporter>>(t, "OstreamExporter",
                                                                              "OS stream exporter.")
      .def(py::init<>())
      .def("read_traces", &OstreamExporter::read_traces, "Read trace data.")
      .def("clear_traces", &OstreamExporter::clear_traces, "Clear trace data.");

  py::class_<SpanProcessor, std::shared_ptr<SpanProcessor>>(t, "SpanProcessor", "Span processor interface.");
  py::class_<BatchSpanProcessor, SpanProcessor, std::shared_ptr<BatchSpanProcessor>>(t, "BatchSpanProcessor",
                                                                                     "Batch span processor.")
      .def(py::init([](std::shared_ptr<SpanExporter> exporter, std::uint16_t numSpans, std::uint16_t delayMillis,
                       std::uint16_t maxBatchSize) {
             if (!exporter) throw py::type_error("BatchSpanProcessor: exporter must be a SpanExporter, not None.");
             return BatchSpanProcessor::makeShared(std::move(exporter), numSpans, delayMillis, maxBatchSize);
           }),
           py::arg("exporter"), py::arg("num_spans"), py::arg("export_delay_millis"), py::arg("max_batch_size"));

  t.def("enable_tracing", [] { tracingState().enable(); });
  t.def("disable_tracing", [] { tracingState().disable(); });
  t.def("force_flush", [] { tracingState().forceFlush(); });
  t.def("shutdown", [] { tracingState().shutdown(); });
  t.def(
      "configure",
      [](const py::dict& resource, std::shared_ptr<SpanProcessor> exporter, bool debug, bool mergeAttributes) {
        if (!exporter) throw py::type_error("configure: exporter must be a SpanProcessor, not None.");
        tracingState().configure(resource, std::move(exporter), debug, mergeAttributes);
      },
      py::arg("resource"), py::arg("exporter"), py::arg("debug") = false, py::arg("merge_attributes") = false);
  // Registered before get_tracer, so that its signature names the Python class.
  py::class_<Span, std::shared_ptr<Span>>(t, "Span", "Span interface.");
  py::class_<Tracer, std::shared_ptr<Tracer>>(t, "Tracer", "Tracer interface.");
  addSpanClass<NoopSpan>(t, "NoopSpan");
  addTracerClass<NoopTracer>(t, "NoopTracer");
  addSpanClass<TelemetrySpan>(t, "TelemetrySpan");
  addTracerClass<TelemetryTracer>(t, "TelemetryTracer");
  t.def("get_tracer", &getTracer, py::arg("name"), py::arg("version") = "",
        "Return a tracer: a TelemetryTracer while tracing is enabled, else a NoopTracer.\n\nArgs:\n"
        "    name: Name of the instrumentation scope.\n    version: Its version.");
  // Tests only: the longest wait of a flush or shutdown, in milliseconds.
  t.def("_set_wait_bound_ms", [](std::uint32_t ms) { setWaitBound(std::chrono::milliseconds(ms)); }, py::arg("ms"));

  // A script that ends without shutdown(): shut down while gRPC still lives.
  py::module_::import("atexit").attr("register")(py::cpp_function([] { tracingState().shutdownAtExit(); }));
}

}  // namespace qorvex::tracing::python

namespace qorvex::python {

void registerTracing(py::module_& m) { tracing::python::addTracingSubmodule(m); }

}  // namespace qorvex::python
