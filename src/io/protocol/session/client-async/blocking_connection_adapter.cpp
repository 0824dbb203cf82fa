#include "io/protocol/session/client-async/blocking_connection_adapter.hpp"

#include "threading/interrupt_check.hpp"
#include "threading/whole_call.hpp"
#include "utils/exception/qx_exception.hpp"

#include <kj/time.h>

#include <atomic>
#include <optional>
#include <type_traits>

namespace qorvex {

using utils::ts::ExceptionOr;

namespace {

template <typename T>
struct HopefullyValue;
template <typename T>
struct HopefullyValue<kj_asio::Hopefully<T>> {
  using type = T;
};

// The promise `start()` returns. An operation that throws instead of
// returning one (a broker not connected yet) fails as itself, not as a bare
// kj exception of the loop.
template <typename T, typename Start>
kj::Promise<ExceptionOr<T>> startedOperation(Start& start) {
  try {
    return start();
  } catch (const kj::Exception&) {
    throw;
  } catch (...) {
    return kj_asio::readyHopefully(ExceptionOr<T>::captureCurrent());
  }
}

}  // namespace

BlockingConnectionAdapter::BlockingConnectionAdapter(kj_asio::AnyExecutor executor,
                                                     std::unique_ptr<AsyncClientConnection> connection,
                                                     std::chrono::milliseconds timeout)
    : executor_(std::move(executor)), connection_(std::move(connection)), timeout_(timeout) {}

BlockingConnectionAdapter::~BlockingConnectionAdapter() {
  // The connection belongs to its loop and is destroyed there.
  executor_.execute([this]() { connection_.reset(); });
}

std::unique_ptr<ClientConnection> BlockingConnectionAdapter::clone() const {
  // The connection belongs to the loop: an adapter inside it may clone its
  // executor only there.
  std::unique_ptr<AsyncClientConnection> cloned;
  executor_.execute([&]() { cloned = connection_->clone(); });
  return std::make_unique<BlockingConnectionAdapter>(executor_.clone(), std::move(cloned), kDefaultTimeout);
}

void BlockingConnectionAdapter::runToEnd(kj::Function<kj::Promise<void>()> operation) const {
  // Without an interrupt check nobody can ask to give up: one uncut wait.
  if (threading::interruptSlice(timeout_) >= timeout_) {
    executor_.execute(operation);
    return;
  }
  // The operation runs on the loop while the caller waits a slice at a time
  // and asks the check in between. Only the loop touches `running`; the loop
  // may end the operation between two slices, while the caller reads
  // `finished`, so it is atomic (and publishes what the operation wrote).
  std::optional<kj::ForkedPromise<void>> running;
  std::atomic<bool> finished = false;
  auto slice = [&]() -> kj::Promise<void> {
    return running->addBranch()
        .exclusiveJoin(executor_.ioProvider().timer().afterDelay(threading::kInterruptSlice.count() * kj::MILLISECONDS))
        .then([&]() {
          if (finished.load(std::memory_order_relaxed)) running.reset();
        });
  };
  // Dropping the operation on the loop cancels its request; afterwards nothing
  // refers to the caller's arguments any more.
  auto drop = [&]() {
    if (running) executor_.execute([&]() { running.reset(); });
  };
  // A failure of the loop itself must not leave the operation to be destroyed
  // on this thread.
  KJ_ON_SCOPE_FAILURE({
    try {
      drop();
    } catch (...) {
    }
  });
  // A synchronous connection behind the loop (a binmsg kernel of the broker)
  // waits on the loop's thread while it runs the operation: its waits give
  // up when this thread's would.
  const threading::CarriedFlags carried = threading::CarriedFlags::ofThisThread();
  executor_.execute([&]() -> kj::Promise<void> {
    const threading::GiveUpOnCarried giveUp(carried);
    running = operation().then([&finished]() { finished.store(true, std::memory_order_release); }).fork();
    return slice();
  });
  while (!finished.load(std::memory_order_acquire)) {
    if (threading::interruptRequested()) {
      drop();
      throw threading::WaitInterrupted();
    }
    executor_.execute([&]() {
      const threading::GiveUpOnCarried giveUp(carried);
      return slice();
    });
  }
}

template <typename Start>
auto BlockingConnectionAdapter::wait(const char* label, std::chrono::milliseconds timeout, Start&& start,
                                     Overdue overdue) const {
  using T = typename HopefullyValue<std::invoke_result_t<Start&>>::type;
  // A request of a call that made others before it gets what the call has
  // left of the bound; none goes out once the call has used it up, but for
  // one that closes what the call opened.
  auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(threading::waitEnd(timeout) -
                                                                   std::chrono::steady_clock::now());
  if (left <= std::chrono::nanoseconds::zero()) {
    if (overdue == Overdue::refuse) QX_THROW(QXTimeoutException(std::string("Execution of ") + label + " timed out"));
    left = std::chrono::nanoseconds::zero();
  }
  std::optional<ExceptionOr<T>> slot;
  runToEnd([&]() -> kj::Promise<void> {
    kj::Timer& timer = executor_.ioProvider().timer();
    const kj::TimePoint deadline = kj::systemPreciseMonotonicClock().now() + left.count() * kj::NANOSECONDS;
    kj::Promise<ExceptionOr<T>> operation = startedOperation<T>(start);
    kj::Promise<ExceptionOr<T>> expiry = timer.atTime(deadline).then([label]() {
      return ExceptionOr<T>::fromException(
          std::make_exception_ptr(QXTimeoutException(std::string("Execution of ") + label + " timed out")));
    });
    return operation.exclusiveJoin(kj::mv(expiry))
        .then([&slot](ExceptionOr<T>&& result) { slot.emplace(std::move(result)); },
              // The timer cannot fail: this is the operation's promise breaking
              // underneath (a lost connection), told as what it is, not as a
              // time-out.
              [&slot](kj::Exception&& e) {
                slot.emplace(ExceptionOr<T>::fromException(
                    std::make_exception_ptr(ApiConnectionException(std::string(e.getDescription().cStr())))));
              });
  });
  if constexpr (std::is_void_v<T>) {
    slot.value().unwrap();
  } else {
    return std::move(slot.value()).unwrap();
  }
}

#define QX_WAITED(label, call) wait(label, timeout_, [&]() { return connection_->call; })

void BlockingConnectionAdapter::connect(const std::string& host, std::uint16_t port, ApiLevel apiLevel) {
  QX_WAITED("connect", connect(host, port, apiLevel));
}

bool BlockingConnectionAdapter::isConnected() const { return connection_->isConnected(); }

bool BlockingConnectionAdapter::confirmConnected() {
  return connection_->isConnected() && QX_WAITED("connect", confirmConnected());
}

std::int64_t BlockingConnectionAdapter::getIntegerData(const NodePath& path) {
  return QX_WAITED("getIntegerData", getIntegerData(path));
}

void BlockingConnectionAdapter::disconnect() {
  executor_.execute([this]() { connection_->disconnect(); });
}

bool BlockingConnectionAdapter::isTolmServer() const { return QX_WAITED("isTolmServer", isTolmServer()); }

void BlockingConnectionAdapter::setCancelCallback(std::weak_ptr<CancelCallback> callback) {
  QX_WAITED("setCancelCallback", setCancelCallback(callback));
}

void BlockingConnectionAdapter::setProgressCallback(std::weak_ptr<ProgressCallback> callback) {
  QX_WAITED("setProgressCallback", setProgressCallback(callback));
}

ApiLevel BlockingConnectionAdapter::getApiLevel() const { return connection_->getApiLevel(); }

void BlockingConnectionAdapter::updateDevices() { QX_WAITED("updateDevices", updateDevices()); }

void BlockingConnectionAdapter::disconnectDevice(const DeviceSerial& serial) {
  QX_WAITED("disconnectDevice", disconnectDevice(serial));
}

void BlockingConnectionAdapter::sync() {
  // The time stamps are not the synchronous caller's business; a failure is.
  wait("sync", timeout_, [&]() { return kj_asio::ignoreResult(connection_->sync()); });
}

void BlockingConnectionAdapter::echoDevice(const DeviceSerial& serial) { QX_WAITED("echoDevice", echoDevice(serial)); }

void BlockingConnectionAdapter::connectDevice(const DeviceSerial& serial, DeviceInterfaceSet interfaces,
                                              const std::string& parameters) {
  QX_WAITED("connectDevice", connectDevice(serial, interfaces, parameters));
}

std::vector<std::string> BlockingConnectionAdapter::listNodes(PathExpressionList& paths, std::uint32_t flags) {
  return QX_WAITED("listNodes", listNodes(paths, flags));
}

std::string BlockingConnectionAdapter::listNodesJson(PathExpressionList& paths, std::uint32_t flags) {
  return QX_WAITED("listNodesJson", listNodesJson(paths, flags));
}

bool BlockingConnectionAdapter::hasHighLevelGetSupport() const { return connection_->hasHighLevelGetSupport(); }

LazyNodeEvents BlockingConnectionAdapter::getNodes(PathExpressionList& paths, std::uint32_t flags) {
  return QX_WAITED("getNodes", getNodes(paths, flags));
}

void BlockingConnectionAdapter::getSample(const NodePath& path, void* sample, std::size_t size,
                                          std::uint16_t valueType) {
  QX_WAITED("getSample", getSample(path, sample, size, valueType));
}

double BlockingConnectionAdapter::getDoubleData(const NodePath& path) {
  return QX_WAITED("getDoubleData", getDoubleData(path));
}

std::complex<double> BlockingConnectionAdapter::getComplexData(const NodePath& path) {
  return QX_WAITED("getComplexData", getComplexData(path));
}

std::vector<std::uint8_t> BlockingConnectionAdapter::getBinaryData(const NodePath& path) {
  return QX_WAITED("getBinaryData", getBinaryData(path));
}

std::optional<double> BlockingConnectionAdapter::setDoubleData(const NodePath& path, double value, SetValueMode mode) {
  return QX_WAITED("setDoubleData", setDoubleData(path, value, mode));
}

std::optional<std::complex<double>> BlockingConnectionAdapter::setComplexData(const NodePath& path,
                                                                              std::complex<double> value,
                                                                              SetValueMode mode) {
  return QX_WAITED("setComplexData", setComplexData(path, value, mode));
}

std::optional<std::int64_t> BlockingConnectionAdapter::setIntegerData(const NodePath& path, std::int64_t value,
                                                                      SetValueMode mode) {
  return QX_WAITED("setIntegerData", setIntegerData(path, value, mode));
}

void BlockingConnectionAdapter::setBinaryData(const NodePath& path, const std::vector<std::uint8_t>& value,
                                              SetValueMode mode) {
  QX_WAITED("setBinaryData", setBinaryData(path, value, mode));
}

void BlockingConnectionAdapter::setStringData(const NodePath& path, const std::string& value, SetValueMode mode) {
  QX_WAITED("setStringData", setStringData(path, value, mode));
}

bool BlockingConnectionAdapter::hasTransactionSupport() const {
  // Asked before every end of a transaction: like the end, it does not fail
  // for want of time (the connections know the answer without asking).
  return wait(
      "hasTransactionSupport", timeout_, [&]() { return connection_->hasTransactionSupport(); },
      Overdue::startAnyway);
}

void BlockingConnectionAdapter::beginTransaction() { QX_WAITED("beginTransaction", beginTransaction()); }

void BlockingConnectionAdapter::endTransaction() {
  // Started even when the call's time is up: it takes the transaction's sets,
  // so that none is left for the next transaction to report.
  wait("endTransaction", timeout_, [&]() { return connection_->endTransaction(); }, Overdue::startAnyway);
}

void BlockingConnectionAdapter::poll(QXEvent& event, std::uint64_t timeoutMs) {
  // The asynchronous poll bounds its own wait; the adapter's time-out does not
  // apply, so a long poll outlasts it.
  std::optional<ExceptionOr<void>> slot;
  executor_.execute([&]() -> kj::Promise<void> {
    auto start = [&]() { return connection_->poll(event, timeoutMs); };
    return startedOperation<void>(start).then([&slot](ExceptionOr<void>&& r) { slot.emplace(std::move(r)); });
  });
  slot.value().unwrap();
}

void BlockingConnectionAdapter::setVector(const NodePath& path, const void* data, std::uint32_t elementType,
                                          std::uint64_t count, SetValueMode mode) {
  QX_WAITED("setVector", setVector(path, data, elementType, count, mode));
}

void BlockingConnectionAdapter::subscribe(const NodePath& path) { QX_WAITED("subscribe", subscribe(path)); }

std::vector<std::string> BlockingConnectionAdapter::unsubscribe(const NodePath& path) {
  return QX_WAITED("unsubscribe", unsubscribe(path));
}

bool BlockingConnectionAdapter::asyncSubscribe(const NodePath& path, bool subscribe, std::uint32_t tag) {
  return QX_WAITED("asyncSubscribe", asyncSubscribe(path, subscribe, tag));
}

void BlockingConnectionAdapter::getValueAsPollData(const NodePath& path) {
  QX_WAITED("getValueAsPollData", getValueAsPollData(path));
}

bool BlockingConnectionAdapter::asyncGetValueAsPollData(const NodePath& path, std::uint32_t tag) {
  return QX_WAITED("asyncGetValueAsPollData", asyncGetValueAsPollData(path, tag));
}

bool BlockingConnectionAdapter::needsServerRevisionCheck() const { return connection_->needsServerRevisionCheck(); }

#undef QX_WAITED

}  // namespace qorvex
