#pragma once
// A data-stream source: values sent into it go to the one sink connected to
// its state, or are dropped when none is connected.
#include <functional>
#include <memory>
#include <utility>

namespace qorvex::data_stream {

// The receiving end of a connection.
template <typename T>
class Sink {
public:
  virtual ~Sink() = default;
  virtual void receive(T value) = 0;
};

// A sink made from a callable.
template <typename T>
class FunctionSink final : public Sink<T> {
public:
  explicit FunctionSink(std::function<void(T)> f) : f_(std::move(f)) {}
  void receive(T value) override { f_(std::move(value)); }

private:
  std::function<void(T)> f_;
};

template <typename T>
std::shared_ptr<Sink<T>> makeSink(std::function<void(T)> f) {
  return std::make_shared<FunctionSink<T>>(std::move(f));
}

namespace detail {

// The per-path state of a source: at most one connected sink.
template <typename T>
class SourceDefinitionState {
public:
  SourceDefinitionState() = default;
  SourceDefinitionState(const SourceDefinitionState&) = delete;
  SourceDefinitionState& operator=(const SourceDefinitionState&) = delete;
  virtual ~SourceDefinitionState() = default;

  // Replaces any earlier connection.
  void connect(std::shared_ptr<Sink<T>> sink) { sink_ = std::move(sink); }
  void disconnect() noexcept { sink_.reset(); }
  bool connected() const noexcept { return sink_ != nullptr; }

  void send(T value) {
    if (sink_) sink_->receive(std::move(value));
  }

private:
  std::shared_ptr<Sink<T>> sink_;
};

}  // namespace detail

// Owns its state; default construction makes a new, unconnected one.
template <typename T>
class SourceDefinition {
public:
  SourceDefinition() : state_(std::make_unique<detail::SourceDefinitionState<T>>()) {}

  detail::SourceDefinitionState<T>& state() noexcept { return *state_; }
  void connect(std::shared_ptr<Sink<T>> sink) { state_->connect(std::move(sink)); }
  // Hands the value to the connected sink; without one the value is destroyed.
  void send(T value) { state_->send(std::move(value)); }

private:
  std::unique_ptr<detail::SourceDefinitionState<T>> state_;
};

}  // namespace qorvex::data_stream
