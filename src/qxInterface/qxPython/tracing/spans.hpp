#pragma once
// The spans and tracers a script holds. `Telemetry...` forward to the SDK;
// `Noop...` record nothing and stand in while tracing is disabled.
#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>

#include "tracing/attributes.hpp"
#include "tracing/runtime_context.hpp"
#include "tracing/span.hpp"
#include "tracing/tracer.hpp"
#include "utils/shared_maker.hpp"

namespace qorvex::tracing::python {

class Span : public std::enable_shared_from_this<Span> {
public:
  virtual ~Span() = default;
  virtual void set_attribute(const std::string& name, const pybind11::object& value) = 0;
  virtual void add_event(const std::string& name) = 0;
  virtual void add_event(const std::string& name, const pybind11::dict& attributes) = 0;
  virtual void register_error(const std::string& message) = 0;
  virtual Span& enter() = 0;
  virtual void exit(const pybind11::object& type, const pybind11::object& value, const pybind11::object& traceback) = 0;
  virtual void end() = 0;
  virtual std::shared_ptr<tracing::Span>& underlyingSpan() = 0;
};

class NoopSpan : public Span, public SharedMaker<NoopSpan> {
public:
  void set_attribute(const std::string&, const pybind11::object&) override {}
  void add_event(const std::string&) override {}
  void add_event(const std::string&, const pybind11::dict&) override {}
  void register_error(const std::string&) override {}
  Span& enter() override { return *this; }
  void exit(const pybind11::object&, const pybind11::object&, const pybind11::object&) override {}
  void end() override {}
  std::shared_ptr<tracing::Span>& underlyingSpan() override { return span_; }

private:
  std::shared_ptr<tracing::Span> span_;  // always empty
};

// The one no-op span every caller shares.
std::shared_ptr<NoopSpan> noopSpanInstance();

class TelemetrySpan : public Span, public SharedMaker<TelemetrySpan> {
public:
  // Makes the span the calling thread's active span until it is ended.
  explicit TelemetrySpan(std::shared_ptr<tracing::Span> span);
  ~TelemetrySpan() override;

  void set_attribute(const std::string& name, const pybind11::object& value) override;
  void add_event(const std::string& name) override;
  void add_event(const std::string& name, const pybind11::dict& attributes) override;
  void register_error(const std::string& message) override;
  Span& enter() override { return *this; }
  void exit(const pybind11::object& type, const pybind11::object& value, const pybind11::object& traceback) override;
  void end() override;
  std::shared_ptr<tracing::Span>& underlyingSpan() override { return span_; }

private:
  std::shared_ptr<tracing::Span> span_;
  std::unique_ptr<ContextToken> activation_;
};

class Tracer : public std::enable_shared_from_this<Tracer> {
public:
  Tracer(std::string name, std::string version) : name_(std::move(name)), version_(std::move(version)) {}
  explicit Tracer(std::string name) : Tracer(std::move(name), std::string()) {}
  virtual ~Tracer() = default;

  virtual std::shared_ptr<Span> start_span(const std::string& name, const pybind11::dict& attributes,
                                           Span& parent) = 0;
  virtual std::shared_ptr<Span> start_span(const std::string& name, Span& parent) = 0;
  virtual std::shared_ptr<Span> start_span(const std::string& name, const pybind11::dict& attributes) = 0;
  virtual std::shared_ptr<Span> start_span(const std::string& name) = 0;
  virtual std::shared_ptr<Span> get_current_span() = 0;

protected:
  std::string name_;
  std::string version_;
};

class NoopTracer : public Tracer, public SharedMaker<NoopTracer> {
public:
  explicit NoopTracer(const std::string&) : Tracer(std::string()) {}
  NoopTracer(const std::string&, const std::string&) : Tracer(std::string()) {}

  std::shared_ptr<Span> start_span(const std::string&, const pybind11::dict&, Span&) override { return noopSpanInstance(); }
  std::shared_ptr<Span> start_span(const std::string&, Span&) override { return noopSpanInstance(); }
  std::shared_ptr<Span> start_span(const std::string&, const pybind11::dict&) override { return noopSpanInstance(); }
  std::shared_ptr<Span> start_span(const std::string&) override { return noopSpanInstance(); }
  std::shared_ptr<Span> get_current_span() override { return noopSpanInstance(); }
};

class TelemetryTracer : public Tracer, public SharedMaker<TelemetryTracer> {
public:
  using Tracer::Tracer;

  std::shared_ptr<Span> start_span(const std::string& name, const pybind11::dict& attributes, Span& parent) override;
  std::shared_ptr<Span> start_span(const std::string& name, Span& parent) override;
  std::shared_ptr<Span> start_span(const std::string& name, const pybind11::dict& attributes) override;
  std::shared_ptr<Span> start_span(const std::string& name) override;
  std::shared_ptr<Span> get_current_span() override;

  // The SDK tracer of the configured provider; a non-recording one without.
  std::shared_ptr<tracing::Tracer> providerTracer() const;

private:
  std::shared_ptr<Span> start(const std::string& name, const pybind11::dict* attributes, Span* parent);
};

// str (as UTF-8), exactly bool, int (64-bit), float; nothing for the rest.
std::optional<AttributeValue> toAttributeValue(const pybind11::handle& value);
// Entries with a str key and a convertible value.
Attributes toSpanAttributes(const pybind11::dict& attributes);

}  // namespace qorvex::tracing::python
