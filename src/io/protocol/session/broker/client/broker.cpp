#include "io/protocol/session/broker/client/broker.hpp"

#include "io/protocol/device/qxcom/json_object_text.hpp"
#include "qorvex/records.h"
#include "threading/interrupt_check.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/kj/join_promises.hpp"

#include <kj/time.h>

#include <algorithm>
#include <map>
#include <vector>

namespace qorvex {

using utils::ts::ExceptionOr;

namespace {

template <typename T>
kj_asio::Hopefully<T> ready(ExceptionOr<T> result) {
  return kj_asio::readyHopefully(std::move(result));
}

// Calls one operation on a kernel and holds the kernel until it settles; an
// exception thrown instead of a promise becomes that kernel's failed answer.
template <typename F>
auto onKernel(const KernelConnection& kernel, F&& call) -> std::invoke_result_t<F&, AsyncClientConnection&> {
  using R = std::invoke_result_t<F&, AsyncClientConnection&>;
  using T = typename kj_asio::detail::IsHopefully<R>::Value;
  try {
    return call(*kernel).attach(KernelConnection(kernel));
  } catch (...) {
    return ready(ExceptionOr<T>::captureCurrent());
  }
}

// One call per kernel, all issued before any answer is awaited, joined in
// kernel order.
template <typename F>
auto fanOut(const KernelConnections& kernels, F&& call) {
  using R = std::invoke_result_t<F&, AsyncClientConnection&>;
  auto calls = kj::heapArrayBuilder<R>(kernels.size());
  for (const KernelConnection& kernel : kernels) calls.add(onKernel(kernel, call));
  return kj_asio::joinPromises(calls.finish());
}

template <typename T>
std::vector<T> concatenate(kj::Array<std::vector<T>>&& answers) {
  std::vector<T> all;
  for (auto& answer : answers) std::move(answer.begin(), answer.end(), std::back_inserter(all));
  return all;
}

// A continuation that reaches a kernel: a binmsg kernel answers inside it,
// on the loop's thread, so it carries the stop flags of the caller that
// started the request (see withCarriedFlags).
template <typename F>
auto carrying(F&& f) {
  return kj_asio::ifOk(threading::withCarriedFlags(std::forward<F>(f)));
}

bool hasData(const QXEvent& event) { return event.valueType != 0 && event.count > 0; }

kj::TimePoint now() { return kj::systemPreciseMonotonicClock().now(); }

// Recursive, absolute, leaves only, readable: the nodes a subscribe names.
constexpr std::uint32_t kSubscribeListing = 1 | 2 | 4 | 128;

}  // namespace

Broker::Broker(kj::Timer& timer, std::unique_ptr<FairQueue> queue, std::unique_ptr<BrokerConnectionManager> manager)
    : timer_(timer), queue_(std::move(queue)), manager_(std::move(manager)) {}

Broker::~Broker() = default;

auto Broker::connectionFor(const NodePath& path) -> Hopefully<KernelConnection> {
  return manager_->getServersForPath(path.str()).then(kj_asio::ifOk([this, text = path.str()](KernelConnections&& kernels) {
    if (kernels.empty()) {
      // A path whose kernel went is a lost connection, not an unknown path.
      const std::string lost = manager_->lostServerFor(text);
      if (!lost.empty())
        QX_THROW(ApiConnectionException("The connection to the kernel at " + lost + " that served " + text + " was lost."));
      QX_THROW(QXException("No ClientConnection found for path " + text));
    }
    return std::move(kernels.back());
  }));
}

auto Broker::subscribe(const NodePath& path) -> Hopefully<void> {
  if (path.str().find('*') == std::string::npos) return subscribeNode(path);
  // A wildcard may name nodes of several kernels: each node is subscribed at
  // the kernel that serves it, under its own path, as a plain connection
  // does; a kernel's loss then names the nodes it streamed.
  return listNodes(PathExpressionList(path), kSubscribeListing)
      .then(carrying([this, text = path.str()](std::vector<std::string>&& listed) -> Hopefully<void> {
        const std::set<std::string> nodes(listed.begin(), listed.end());
        if (nodes.empty()) QX_THROW(ApiNotFoundException(text));
        auto subscribes = kj::heapArrayBuilder<Hopefully<void>>(nodes.size());
        for (const std::string& node : nodes) subscribes.add(subscribeNode(NodePath(node)));
        return kj_asio::joinPromises(subscribes.finish());
      }));
}

auto Broker::subscribeNode(const NodePath& path) -> Hopefully<void> {
  subscribed_.insert(path.str());
  told_.erase(path.str());  // a new stream: its loss is told again
  return connectionFor(path).then(
      carrying([path](KernelConnection&& kernel) {
        return onKernel(kernel, [&](auto& c) { return c.subscribe(path); });
      }));
}

auto Broker::unsubscribe(const NodePath& path) -> Hopefully<std::vector<std::string>> {
  subscribed_.erase(path.str());
  return manager_->getServersForPath(path.str()).then(carrying([this, path](KernelConnections&& kernels) {
    return fanOut(kernels, [&](AsyncClientConnection& c) { return c.unsubscribe(path); })
        .then(kj_asio::ifOk([this](kj::Array<std::vector<std::string>>&& answers) {
          std::vector<std::string> ended = concatenate<std::string>(std::move(answers));
          for (const std::string& node : ended) subscribed_.erase(node);
          return ended;
        }));
  }));
}

auto Broker::listNodes(const PathExpressionList& paths, std::uint32_t flags) -> Hopefully<std::vector<std::string>> {
  return manager_->getServersForPaths(paths, flags).then(carrying([paths, flags](KernelConnections&& kernels) {
    return fanOut(kernels,
                  [&](AsyncClientConnection& c) {
                    PathExpressionList own = paths;
                    return c.listNodes(own, flags);
                  })
        .then(kj_asio::ifOk(concatenate<std::string>));
  }));
}

auto Broker::listNodesJson(const PathExpressionList& paths, std::uint32_t flags) -> Hopefully<std::string> {
  return manager_->getServersForPaths(paths, flags).then(carrying([paths, flags](KernelConnections&& kernels) {
    return fanOut(kernels,
                  [&](AsyncClientConnection& c) {
                    PathExpressionList own = paths;
                    return c.listNodesJson(own, flags);
                  })
        .then(kj_asio::ifOk([](kj::Array<std::string>&& answers) {
          // No kernel: an object without members, not a read of a missing answer.
          if (answers.size() == 0) return emptyJsonObjectText();
          std::string merged = std::move(answers[0]);
          for (std::size_t i = 1; i < answers.size(); ++i) appendJsonObjectMembers(merged, answers[i]);
          return merged;
        }));
  }));
}

auto Broker::getNodes(const PathExpressionList& paths, std::uint32_t flags) -> Hopefully<LazyNodeEvents> {
  return manager_->getServersForPaths(paths, flags).then(carrying([paths, flags](KernelConnections&& kernels) {
    return fanOut(kernels,
                  [&](AsyncClientConnection& c) {
                    PathExpressionList own = paths;
                    return c.getNodes(own, flags);
                  })
        .then(kj_asio::ifOk(concatenate<std::unique_ptr<LazyNodeEvent>>));
  }));
}

auto Broker::sync() -> Hopefully<std::vector<SyncTimestamp>> {
  return manager_->getServersForPath("/dev*").then(carrying([this](KernelConnections&& kernels) {
    // Each kernel's answer trims the queue as soon as it arrives.
    return fanOut(kernels,
                  [this](AsyncClientConnection& c) {
                    return c.sync().then(kj_asio::ifOk([this](std::vector<SyncTimestamp>&& timestamps) {
                      filterOldPollData(timestamps);
                      return std::move(timestamps);
                    }));
                  })
        .then(kj_asio::ifOk(concatenate<SyncTimestamp>));
  }));
}

void Broker::filterOldPollData(const std::vector<SyncTimestamp>& timestamps) {
  FairQueue::Index& index = queue_->index();
  for (const SyncTimestamp& stamp : timestamps) {
    auto drop = [&stamp](auto& node) {
      if (node.value()) node.value()->dropOlderThan(stamp.timestamp);
      return true;
    };
    if (auto* device = index.root().findChild(stamp.device.toLowerString())) {
      drop(*device);
      device->visitDescendants(drop, IncludeHidden(false));
    }
  }
}

auto Broker::connectDevice(const DeviceSerial& serial, DeviceInterfaceSet interfaces, const std::string& parameters)
    -> Hopefully<void> {
  return manager_->getServerFor(serial, interfaces)
      .then(carrying([serial, interfaces, parameters](KernelConnection&& kernel) {
        return onKernel(kernel, [&](auto& c) { return c.connectDevice(serial, interfaces, parameters); });
      }));
}

auto Broker::disconnectDevice(const DeviceSerial& serial) -> Hopefully<void> {
  return manager_->getServerFor(serial, kUnknownInterface).then(carrying([serial](KernelConnection&& kernel) {
    return onKernel(kernel, [&](auto& c) { return c.disconnectDevice(serial); });
  }));
}

auto Broker::echoDevice(const DeviceSerial& serial) -> Hopefully<void> {
  return manager_->getServerFor(serial, kUnknownInterface).then(carrying([](KernelConnection&& kernel) {
    return onKernel(kernel, [](auto& c) { return kj_asio::ignoreResult(c.sync()); });
  }));
}

auto Broker::hasTransactionSupport() -> Hopefully<bool> {
  return fanOut(manager_->allServers(), [](AsyncClientConnection& c) { return c.hasTransactionSupport(); })
      .then(kj_asio::ifOk([](kj::Array<bool>&& answers) {
        return std::all_of(answers.begin(), answers.end(), [](bool a) { return a; });
      }));
}

auto Broker::isTolmServer() -> Hopefully<bool> {
  return fanOut(manager_->allServers(), [](AsyncClientConnection& c) { return c.isTolmServer(); })
      .then(kj_asio::ifOk([](kj::Array<bool>&& answers) {
        if (answers.size() == 0) return false;
        for (bool answer : answers)
          if (answer != answers[0])
            QX_THROW(QXException("The Broker is connected to a mix of Tolm and newer data servers. This is not supported"));
        return answers[0];
      }));
}

auto Broker::beginTransaction() -> Hopefully<void> {
  return fanOut(manager_->allServers(), [](AsyncClientConnection& c) { return c.beginTransaction(); });
}

auto Broker::endTransaction() -> Hopefully<void> {
  return fanOut(manager_->allServers(), [](AsyncClientConnection& c) { return c.endTransaction(); });
}

auto Broker::updateDevices() -> Hopefully<void> {
  return fanOut(manager_->allServers(), [](AsyncClientConnection& c) { return c.updateDevices(); });
}

auto Broker::setCancelCallback(std::weak_ptr<CancelCallback> callback) -> Hopefully<void> {
  return fanOut(manager_->allServers(), [&](AsyncClientConnection& c) { return c.setCancelCallback(callback); });
}

auto Broker::setProgressCallback(std::weak_ptr<ProgressCallback> callback) -> Hopefully<void> {
  return fanOut(manager_->allServers(), [&](AsyncClientConnection& c) { return c.setProgressCallback(callback); });
}

auto Broker::confirmKernels() -> Hopefully<bool> {
  return fanOut(manager_->allServers(), [](AsyncClientConnection& c) { return c.confirmConnected(); })
      .then([](ExceptionOr<kj::Array<bool>>&& answers) {
        if (!answers.hasValue()) return ExceptionOr<bool>::fromValue(false);
        for (bool answer : answers.unwrap())
          if (!answer) return ExceptionOr<bool>::fromValue(false);
        return ExceptionOr<bool>::fromValue(true);
      });
}

bool Broker::hasPollingConnection() const {
  for (const KernelConnection& kernel : manager_->allServers())
    if (kernel->requiresPolling()) return true;
  return false;
}

KernelConnection Broker::nextPollingConnection() {
  KernelConnections polling;
  for (KernelConnection& kernel : manager_->allServers())
    if (kernel->requiresPolling()) polling.push_back(std::move(kernel));
  if (polling.empty()) return nullptr;
  return std::move(polling[pollTurn_++ % polling.size()]);
}

namespace {

std::exception_ptr connectionLost(const std::string& text) {
  try {
    QX_THROW(ApiConnectionException(text));
  } catch (...) {
    return std::current_exception();
  }
}

}  // namespace

std::exception_ptr Broker::lostSubscription() {
  const std::uint64_t losses = manager_->lostServers();
  if (losses == lossesSeen_) return nullptr;
  // What a lost kernel streamed before its end is polled first: the loss is
  // told once its paths have nothing left to give.
  for (const std::string& path : subscribed_)
    if (queue_->holds(path) && !manager_->lostServerFor(path).empty()) return nullptr;
  lossesSeen_ = losses;
  // Every kernel lost since the last time, in one error: kernels that end
  // together (their server went) are one event to the caller.
  std::map<std::string, std::vector<std::string>> streamsOf;
  std::map<std::string, std::string> endings;
  for (const std::string& path : subscribed_) {
    const std::string lost = manager_->lostServerFor(path);
    if (lost.empty() || !told_.insert(path).second) continue;
    streamsOf[lost].push_back(path);
    endings[lost] = manager_->lostServerEnding(path);
  }
  if (streamsOf.empty()) return nullptr;
  std::string text;
  for (const auto& [kernel, paths] : streamsOf) {
    text += text.empty() ? "The connection to the kernel at " : " The connection to the kernel at ";
    text += kernel + " was lost";
    if (!endings[kernel].empty()) text += " (" + endings[kernel] + ")";
    text += ": the data of ";
    for (std::size_t i = 0; i < paths.size(); ++i) text += (i == 0 ? "" : ", ") + paths[i];
    text += " no longer arrives.";
  }
  return connectionLost(text);
}

auto Broker::poll(QXEvent& event, std::uint64_t timeoutMs) -> Hopefully<void> {
  clearEvent(event);
  if (endTold_)
    return ready(ExceptionOr<void>::fromException(
        connectionLost("Not connected to the data server: the connection was lost (" + *endTold_ +
                       "). Connect again to go on.")));
  if (serverEnded_) return pollAfterServerEnd(event);
  const std::uint64_t losses = manager_->lostServers();
  if (losses == lossesSeen_ || losses == orchestratorConfirmedAt_ || !orchestrator_.confirm)
    return pollStreams(event, timeoutMs);
  // A kernel was lost: the end of the whole server if the orchestrator went
  // with it, to be told as one.
  return orchestrator_.confirm().then([this, &event, timeoutMs, losses](ExceptionOr<bool>&& alive) -> Hopefully<void> {
    if (alive.hasValue() && alive.unwrap()) {
      orchestratorConfirmedAt_ = losses;
      return pollStreams(event, timeoutMs);
    }
    serverEnded_ = true;
    return pollAfterServerEnd(event);
  });
}

auto Broker::pollStreams(QXEvent& event, std::uint64_t timeoutMs) -> Hopefully<void> {
  if (std::exception_ptr lost = lostSubscription()) return ready(ExceptionOr<void>::fromException(lost));
  if (!hasPollingConnection()) return queue_->populate(event, std::chrono::milliseconds(timeoutMs));
  // The loop's own time may be stale until its next wait: read the clock.
  const kj::TimePoint deadline = now() + static_cast<std::int64_t>(timeoutMs) * kj::MILLISECONDS;
  return pollRound(event, deadline);
}

auto Broker::pollAfterServerEnd(QXEvent& event) -> Hopefully<void> {
  return queue_->populate(event, std::chrono::milliseconds(0)).then([this, &event](ExceptionOr<void>&&) -> Hopefully<void> {
    if (hasData(event)) return ready(ExceptionOr<void>());
    clearEvent(event);
    KernelConnections polling;
    for (KernelConnection& kernel : manager_->allServers())
      if (kernel->requiresPolling()) polling.push_back(std::move(kernel));
    return drainPollingKernels(event, std::move(polling), 0);
  });
}

// What each binmsg kernel received before the end; their own errors are the
// server's end, told once below.
auto Broker::drainPollingKernels(QXEvent& event, KernelConnections kernels, std::size_t next) -> Hopefully<void> {
  if (next == kernels.size()) {
    std::exception_ptr end = serverEndError();
    return ready(ExceptionOr<void>::fromException(end));
  }
  KernelConnection kernel = kernels[next];
  return onKernel(kernel, [&](auto& c) { return c.poll(event, 0); })
      .then([this, &event, kernels = std::move(kernels), next](ExceptionOr<void>&& polled) mutable -> Hopefully<void> {
        if (polled.hasValue() && hasData(event)) return ready(ExceptionOr<void>());
        clearEvent(event);
        return drainPollingKernels(event, std::move(kernels), next + 1);
      });
}

std::exception_ptr Broker::serverEndError() {
  std::string what = orchestrator_.describe ? orchestrator_.describe() : std::string("the orchestrator");
  endTold_ = what;
  // Each stream and the kernel that carried it, with how its link ended
  // where that was seen.
  std::map<std::string, std::vector<std::string>> streamsOf;
  std::vector<std::string> others;
  for (const std::string& path : subscribed_) {
    const std::string lost = manager_->lostServerFor(path);
    if (lost.empty()) {
      others.push_back(path);
      continue;
    }
    std::string kernel = lost;
    const std::string ending = manager_->lostServerEnding(path);
    if (!ending.empty()) kernel += " (" + ending + ")";
    streamsOf[kernel].push_back(path);
  }
  std::string text = "The connection to the data server was lost: " + what + ".";
  for (const auto& [kernel, paths] : streamsOf) {
    text += " The kernel at " + kernel + " streamed ";
    for (std::size_t i = 0; i < paths.size(); ++i) text += (i == 0 ? "" : ", ") + paths[i];
    text += ".";
  }
  if (!others.empty()) {
    text += " Streams that end with it: ";
    for (std::size_t i = 0; i < others.size(); ++i) text += (i == 0 ? "" : ", ") + others[i];
    text += ".";
  }
  return connectionLost(text + " Connect again to go on.");
}

// Fair queue, one polling kernel for a slice, fair queue; then, while time
// remains, the loop runs other work before the next round.
auto Broker::pollRound(QXEvent& event, kj::TimePoint deadline) -> Hopefully<void> {
  return queue_->populate(event, std::chrono::milliseconds(0))
      .then(kj_asio::ifOk([this, &event, deadline]() -> Hopefully<void> {
        if (hasData(event)) return ready(ExceptionOr<void>());
        KernelConnection kernel = nextPollingConnection();
        if (!kernel) return ready(ExceptionOr<void>());
        const kj::Duration left = std::max(deadline - now(), 0 * kj::NANOSECONDS);
        const std::uint64_t sliceMs =
            std::min<std::uint64_t>(kPollSlice.count(), static_cast<std::uint64_t>(left / kj::MILLISECONDS));
        return onKernel(kernel, [&](auto& c) { return c.poll(event, sliceMs); })
            .then(kj_asio::ifOk([this, &event, deadline]() -> Hopefully<void> {
              if (hasData(event)) return ready(ExceptionOr<void>());
              return queue_->populate(event, std::chrono::milliseconds(0))
                  .then(kj_asio::ifOk([this, &event, deadline]() -> Hopefully<void> {
                    if (hasData(event) || now() >= deadline) return ready(ExceptionOr<void>());
                    // A zero delay still passes through the loop's I/O poll.
                    return timer_.afterDelay(0 * kj::MILLISECONDS).then([this, &event, deadline]() {
                      return pollRound(event, deadline);
                    });
                  }));
            }));
      }));
}

}  // namespace qorvex
