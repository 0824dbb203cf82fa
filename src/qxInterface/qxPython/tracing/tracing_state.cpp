#include "qxInterface/qxPython/tracing/tracing_state.hpp"

#include <atomic>

#include "qxInterface/qxPython/interpreter_lock_release.hpp"
#include "utils/static_tables/build_identity.hpp"

namespace py = pybind11;

namespace qorvex::tracing::python {

std::atomic<bool> apiCallsTraced{false};

namespace {

std::atomic<std::int64_t> waitBoundUs{30'000'000};

// Whether this thread holds the interpreter lock (there may be no
// interpreter: native callers, or the end of the process).
bool holdsGil() { return Py_IsInitialized() && PyGILState_Check(); }

// Lets a provider go without the interpreter lock: its destruction may wait
// for the last export.
void releaseWithoutGil(std::shared_ptr<TracerProvider>& provider) {
  if (!provider) return;
  if (holdsGil()) {
    const ::qorvex::python::InterpreterLockReleased unlocked;
    provider.reset();
  } else {
    provider.reset();
  }
}

template <class F>
void withoutGil(F&& f) {
  if (holdsGil()) {
    const ::qorvex::python::InterpreterLockReleased unlocked;
    f();
  } else {
    f();
  }
}

}  // namespace

std::chrono::microseconds waitBound() { return std::chrono::microseconds(waitBoundUs.load()); }

void setWaitBound(std::chrono::microseconds bound) {
  waitBoundUs.store(bound.count());
  TracerProvider::setDestructionBound(bound);
}

const ResourceAttributes& defaultResourceAttributes() {
  static const ResourceAttributes attributes = [] {
    ResourceAttributes a;
    a.set("service.name", std::string("tessra"));
    a.set("service.namespace", std::string("qorvex"));
    a.set("service.version", std::string("23.02"));
    a.set("service.commitHash", std::string(qorvex::tables::commitHash()));
    return a;
  }();
  return attributes;
}

ResourceAttributes toResourceAttributes(const py::dict& resource) {
  ResourceAttributes attributes;
  for (const auto& [key, value] : resource) {
    if (!py::isinstance<py::str>(key)) continue;
    const auto name = key.cast<std::string>();
    if (py::isinstance<py::str>(value))
      attributes.set(name, value.cast<std::string>());
    else if (Py_TYPE(value.ptr()) == &PyBool_Type)
      attributes.set(name, value.ptr() == Py_True);
    else if (py::isinstance<py::int_>(value))
      attributes.set(name, value.cast<std::int64_t>());
    else if (py::isinstance<py::float_>(value))
      attributes.set(name, value.cast<double>());
  }
  return attributes;
}

// ApiTracingState

ApiTracingState& apiTracingState() {
  static ApiTracingState state;
  return state;
}

void ApiTracingState::install(std::unique_ptr<tracing::SpanProcessor> processor,
                              const ResourceAttributes& attributes) {
  auto provider = std::make_shared<TracerProvider>(std::move(processor), Resource::create(attributes));
  {
    std::lock_guard lock(mutex_);
    provider_.swap(provider);
    lastTracer_.reset();
    apiCallsTraced.store(true);
  }
  releaseWithoutGil(provider);
}

void ApiTracingState::uninstall() {
  std::shared_ptr<TracerProvider> provider;
  {
    std::lock_guard lock(mutex_);
    provider_.swap(provider);
    lastTracer_.reset();
    apiCallsTraced.store(false);
  }
  if (provider) withoutGil([&] { provider->shutdown(waitBound()); });
  releaseWithoutGil(provider);
}

bool ApiTracingState::installed() const {
  std::lock_guard lock(mutex_);
  return provider_ != nullptr;
}

void ApiTracingState::enable() {
  std::lock_guard lock(mutex_);
  if (provider_) apiCallsTraced.store(true);
}

void ApiTracingState::disable() { apiCallsTraced.store(false); }

void ApiTracingState::forceFlush() {
  std::shared_ptr<TracerProvider> provider;
  {
    std::lock_guard lock(mutex_);
    if (apiCallsTraced.load()) provider = provider_;
  }
  if (provider) withoutGil([&] { provider->forceFlush(waitBound()); });
  releaseWithoutGil(provider);
}

void ApiTracingState::shutdown() {
  std::shared_ptr<TracerProvider> provider;
  {
    std::lock_guard lock(mutex_);
    if (apiCallsTraced.load()) provider = provider_;
  }
  if (provider) withoutGil([&] { provider->shutdown(waitBound()); });
  releaseWithoutGil(provider);
}

std::shared_ptr<tracing::Span> ApiTracingState::startSpan(std::string_view tracer, std::string_view span,
                                                          std::span<const ScopeAttribute> attributes) {
  if (!apiCallsTraced.load(std::memory_order_relaxed)) return {};
  std::shared_ptr<tracing::Tracer> tracerOfName;
  {
    std::lock_guard lock(mutex_);
    if (!provider_) return {};
    if (!lastTracer_ || lastTracer_->scope().name != tracer || !lastTracer_->scope().version.empty())
      lastTracer_ = provider_->getTracer(tracer);
    tracerOfName = lastTracer_;
  }
  Attributes owned;
  for (const auto& [key, value] : attributes) {
    std::visit(
        [&owned, key = key](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string_view>)
            owned.set(key, std::string(v));
          else
            owned.set(key, v);
        },
        value);
  }
  return tracerOfName->startSpan(span, std::move(owned));
}

// TracingState

TracingState& tracingState() {
  static TracingState state;
  return state;
}

void TracingState::configure(const py::dict& resource, std::shared_ptr<SpanProcessor> processor, bool debug,
                             bool mergeAttributes) {
  std::shared_ptr<SpanProcessor> previousProcessor;
  {
    std::lock_guard lock(mutex_);
    previousProcessor = std::exchange(processor_, processor);
    debug_ = debug;
  }
  const auto userAttributes = toResourceAttributes(resource);

  if (debug) {
    auto apiAttributes = defaultResourceAttributes();
    if (mergeAttributes)
      for (const auto& [key, value] : userAttributes.entries())
        if (!apiAttributes.find(key)) apiAttributes.set(key, value);
    apiTracingState().install(processor->makeProcessor(), apiAttributes);
  } else if (apiTracingState().installed()) {
    // API-call spans follow the script's configuration: without debug none.
    apiTracingState().uninstall();
  }

  auto provider = std::make_shared<TracerProvider>(processor->makeProcessor(), Resource::create(userAttributes));
  {
    std::lock_guard lock(mutex_);
    provider_.swap(provider);
    enabled_ = true;
  }
  releaseWithoutGil(provider);
}

void TracingState::enable() {
  std::lock_guard lock(mutex_);
  if (!provider_) return;
  apiTracingState().enable();
  enabled_ = true;
}

void TracingState::disable() {
  std::lock_guard lock(mutex_);
  if (!provider_) return;
  apiTracingState().disable();
  enabled_ = false;
}

void TracingState::forceFlush() {
  std::shared_ptr<TracerProvider> provider;
  {
    std::lock_guard lock(mutex_);
    if (!enabled_) return;
    provider = provider_;
  }
  apiTracingState().forceFlush();
  withoutGil([&] { provider->forceFlush(waitBound()); });
  releaseWithoutGil(provider);
}

void TracingState::shutdown() {
  std::shared_ptr<TracerProvider> provider;
  {
    std::lock_guard lock(mutex_);
    if (!enabled_) return;
    provider = provider_;
    enabled_ = false;
  }
  apiTracingState().shutdown();
  withoutGil([&] { provider->shutdown(waitBound()); });
  releaseWithoutGil(provider);
}

bool TracingState::isEnabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

std::shared_ptr<TracerProvider> TracingState::provider() const {
  std::lock_guard lock(mutex_);
  return provider_;
}

void TracingState::shutdownAtExit() {
  std::shared_ptr<TracerProvider> provider;
  {
    std::lock_guard lock(mutex_);
    provider.swap(provider_);
    enabled_ = false;
  }
  apiTracingState().uninstall();
  if (provider) withoutGil([&] { provider->shutdown(waitBound()); });
  releaseWithoutGil(provider);
}

}  // namespace qorvex::tracing::python
