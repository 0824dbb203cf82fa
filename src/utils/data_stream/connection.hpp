#pragma once
// Connections of data-stream stages: the adapters a source delivers through,
// and the scoped handle that ends a connection and releases the objects the
// connection keeps alive (its attachments).
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "utils/data_stream/source_definition.hpp"

namespace qorvex::data_stream {

// Objects a connection keeps alive until it ends, released last first.
using Attachments = std::vector<std::shared_ptr<void>>;

namespace detail {

class ConnectionBase {
public:
  virtual ~ConnectionBase() = default;
  virtual void disconnect() noexcept = 0;
  virtual bool connected() const noexcept = 0;
};

// A sink that delivers only while connected. A source may still hold the
// adapter after its stage is gone; delivering then does nothing.
template <typename T>
class ConnectionImpl : public Sink<T>, public ConnectionBase {
public:
  void receive(T value) final {
    if (connected_) deliver(std::move(value));
  }
  void disconnect() noexcept final {
    if (!connected_) return;
    connected_ = false;
    onDisconnect();
  }
  bool connected() const noexcept final { return connected_; }

protected:
  virtual void deliver(T value) = 0;
  // Releases what the adapter owns.
  virtual void onDisconnect() noexcept {}

private:
  bool connected_ = true;
};

// Delivers to a stage that lives elsewhere.
template <typename T, typename Stage>
class ReferenceConnection final : public ConnectionImpl<T> {
public:
  using Deliver = std::function<void(Stage&, T)>;
  ReferenceConnection(Stage& stage, Deliver deliver) : stage_(&stage), deliver_(std::move(deliver)) {}

protected:
  void deliver(T value) override { deliver_(*stage_, std::move(value)); }
  void onDisconnect() noexcept override { stage_ = nullptr; }

private:
  Stage* stage_;
  Deliver deliver_;
};

// Owns its stage; disconnecting destroys it.
template <typename T, typename Stage>
class OwningConnection final : public ConnectionImpl<T> {
public:
  using Deliver = std::function<void(Stage&, T)>;
  OwningConnection(std::unique_ptr<Stage> stage, Deliver deliver)
      : stage_(std::move(stage)), deliver_(std::move(deliver)) {}

protected:
  void deliver(T value) override { deliver_(*stage_, std::move(value)); }
  void onDisconnect() noexcept override { stage_.reset(); }

private:
  std::unique_ptr<Stage> stage_;
  Deliver deliver_;
};

// Delivers to a callable.
template <typename T>
class FunctionConnection final : public ConnectionImpl<T> {
public:
  explicit FunctionConnection(std::function<void(T)> f) : f_(std::move(f)) {}

protected:
  void deliver(T value) override { f_(std::move(value)); }

private:
  std::function<void(T)> f_;
};

}  // namespace detail

// Ends its connection when destroyed (or replaced): disconnects it when it
// still exists, then releases the attachments, newest first.
class ScopedConnection {
public:
  ScopedConnection() = default;
  ScopedConnection(std::weak_ptr<detail::ConnectionBase> connection, Attachments attachments)
      : connection_(std::move(connection)), attachments_(std::move(attachments)) {}
  ScopedConnection(ScopedConnection&& other) noexcept
      : connection_(std::move(other.connection_)), attachments_(std::move(other.attachments_)) {}
  ScopedConnection& operator=(ScopedConnection&& other) noexcept {
    if (this != &other) {
      // The old chain ends before the new one is taken over.
      ScopedConnection old(std::move(*this));
      connection_ = std::move(other.connection_);
      attachments_ = std::move(other.attachments_);
    }
    return *this;
  }
  ScopedConnection(const ScopedConnection&) = delete;
  ScopedConnection& operator=(const ScopedConnection&) = delete;
  ~ScopedConnection() { release(); }

  bool connected() const noexcept {
    const auto c = connection_.lock();
    return c && c->connected();
  }
  void release() noexcept {
    if (const auto c = connection_.lock()) c->disconnect();
    while (!attachments_.empty()) attachments_.pop_back();
    connection_.reset();
  }

private:
  std::weak_ptr<detail::ConnectionBase> connection_;
  Attachments attachments_;
};

// A stage's output with the objects that must live as long as it is used.
template <typename T>
struct AttachedSource {
  detail::SourceDefinitionState<T>* source = nullptr;
  Attachments attachments;
};

// Connects the adapter to the source (replacing its earlier connection); the
// handle keeps the attachments.
template <typename T>
ScopedConnection connect(detail::SourceDefinitionState<T>& source, std::shared_ptr<detail::ConnectionImpl<T>> adapter,
                         Attachments attachments = {}) {
  std::weak_ptr<detail::ConnectionBase> weak = adapter;
  source.connect(std::move(adapter));
  return ScopedConnection(std::move(weak), std::move(attachments));
}

// Delivers to `stage`, which must outlive the connection or be disconnected first.
template <typename T, typename Stage>
std::shared_ptr<detail::ConnectionImpl<T>> referTo(Stage& stage,
                                                   typename detail::ReferenceConnection<T, Stage>::Deliver deliver) {
  return std::make_shared<detail::ReferenceConnection<T, Stage>>(stage, std::move(deliver));
}

template <typename T, typename Stage>
std::shared_ptr<detail::ConnectionImpl<T>> own(std::unique_ptr<Stage> stage,
                                               typename detail::OwningConnection<T, Stage>::Deliver deliver) {
  return std::make_shared<detail::OwningConnection<T, Stage>>(std::move(stage), std::move(deliver));
}

}  // namespace qorvex::data_stream
