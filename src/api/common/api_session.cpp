#include "api/common/api_session.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "api/common/missing_device.hpp"
#include "api/common/module_types.hpp"
#include "api/common/node_help.hpp"
#include "io/protocol/session/version.hpp"
#include "logging/logger.hpp"
#include "qxInterface/qxCore/session/api_command_codes.hpp"
#include "threading/interrupt_check.hpp"
#include "threading/timed_lock.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/path/path_utils.hpp"
#include "utils/path/wildcard_paths.hpp"
#include "utils/text/quoted_input.hpp"

namespace qorvex {
namespace {
const Version kOldestServer(0, 0, 15729);
}  // namespace

ApiSession::ApiSession() = default;

ApiSession::~ApiSession() {
  if (!impl_) return;
  try {
    teardown();
  } catch (const std::exception& e) {
    QX_LOG(debug) << "Exception caught during ApiSession's destruction: " << e.what();
  } catch (...) {
  }
  // The registry keeps modules whose join timed out alive with their session
  // and their carrier (see ModuleRegistry).
  impl_.reset();
}

std::uint32_t ApiSession::revision() { return makeBuildVersion().toPackedNumber(); }

void ApiSession::initialize(const std::string& host, std::uint16_t port, std::int32_t apiLevel,
                            const std::string& fileNamePrefix) {
  initialize(host, port, apiLevel, fileNamePrefix, std::make_unique<MainClientConnectionFactory>(),
             sessionModuleFactory());
}

void ApiSession::initialize(const std::string& host, std::uint16_t port, std::int32_t apiLevel,
                            const std::string& fileNamePrefix, std::unique_ptr<ClientConnectionFactory> connections,
                            std::shared_ptr<SessionModuleFactory> modules) {
  auto impl = std::make_unique<Impl>();
  std::unique_ptr<ClientConnection> connection = connections->makeClientConnection(ServerKind::automatic);
  impl->session =
      std::make_unique<ClientSession>(host, port, std::move(connection), static_cast<std::uint32_t>(apiLevel));
  impl->modules = std::make_unique<ModuleRegistry>(host, port, static_cast<std::uint32_t>(apiLevel), fileNamePrefix,
                                                   std::move(connections), std::move(modules));
  impl->session->setCommandInfoSink(&impl->commandLog);
  impl->session->reportAdjustedValues();
  {
    // Not the transaction's turn: a transaction of the replaced session ends
    // with it, and its thread may be waiting to go on while this one holds
    // the handle alone (the C library's connect), which it could never do.
    std::unique_lock lock(sessionMutex_);
    if (impl_) {
      // Modules of the replaced implementation are stopped and joined first,
      // so that none is left running on a session that is about to go.
      try {
        impl_->modules->stopAll();
        impl_->modules->clear();
      } catch (const std::exception& e) {
        QX_LOG(warning) << "Modules of the replaced session did not end: " << e.what();
      }
      impl->modules->continueFrom(*impl_->modules);
    }
    impl_ = std::move(impl);
    // A transaction of the replaced session went with it.
    transactions_.close();
    impl_->session->connect();
    if (impl_->session->needsServerRevisionCheck()) checkServerRevision();
  }
}

void ApiSession::checkServerRevision() {
  const std::int64_t value = impl_->session->getInt(NodePath("/qx/about/revision"));
  const Version server = Version::fromPackedNumber(static_cast<std::uint32_t>(value & 0xffffffff));
  if (server.isLessThan(kOldestServer)) {
    QX_THROW(QXException("The Data Server version is below " + kOldestServer.toString() +
                         ". Please update the Qorvex Data Server."));
  }
}


std::unique_lock<std::recursive_timed_mutex> ApiSession::lockSession() {
  sessionWaiters_.fetch_add(1, std::memory_order_acq_rel);
  std::unique_lock lock(sessionMutex_, std::defer_lock);
  try {
    while (!threading::tryLockFor(lock, threading::interruptSlice(std::chrono::hours(1))))
      threading::throwIfInterruptRequested();
  } catch (...) {
    // A waiter that gives up wakes a poll that stood aside for it.
    sessionWaiters_.fetch_sub(1, std::memory_order_acq_rel);
    sessionTurns_.fetch_add(1, std::memory_order_acq_rel);
    sessionTurns_.notify_all();
    throw;
  }
  sessionWaiters_.fetch_sub(1, std::memory_order_acq_rel);
  sessionTurns_.fetch_add(1, std::memory_order_acq_rel);
  sessionTurns_.notify_all();
  transactions_.waitTurn(lock, kTransactionWait);
  return lock;
}

bool ApiSession::connect() {
  std::unique_lock lock = lockSession();
  // A module failure no call has raised yet stays with its module: its next
  // call raises it, whatever became of the connection.
  return impl_->session->connect();
}

void ApiSession::teardown() {
  registry().stopAll();
  registry().clear();
  std::unique_lock lock(sessionMutex_);
  try {
    transactions_.waitTurn(lock, kTransactionWait);
  } catch (const ApiTimeoutException& e) {
    // The session goes anyway: the transaction never ended, and ends with it.
    QX_LOG(warning) << "Disconnecting: " << e.what();
  } catch (const threading::WaitInterrupted&) {
    // Likewise when the caller gave the wait up.
  }
  impl_->session->disconnect();
  transactions_.close();
}

void ApiSession::disconnect() { teardown(); }

std::int32_t ApiSession::getConnectionApiLevel() {
  return withSession([](ClientSession& s) { return static_cast<std::int32_t>(s.getConnectionApiLevel()); });
}

std::string ApiSession::getHost() {
  return withSession([](ClientSession& s) { return s.getHost(); });
}

void ApiSession::logOn(std::int32_t mask, const std::string& fileName, std::int32_t style) {
  std::unique_lock lock = lockSession();
  impl_->commandLog.enableLogging(static_cast<std::uint32_t>(mask), fileName);
  impl_->commandLog.setFormat(style);
}

void ApiSession::logOff() {
  std::unique_lock lock = lockSession();
  impl_->commandLog.disableLogging();
}

ClientSession& ApiSession::clientSession() { return *impl_->session; }
ApiCommandLogFileStream& ApiSession::commandLog() { return impl_->commandLog; }
ModuleRegistry& ApiSession::registry() { return *impl_->modules; }
std::size_t ApiSession::moduleCount() { return registry().size(); }

// ---- node operations ----

template <typename Fn>
decltype(auto) ApiSession::withNodeSession(const NodePath& path, Fn&& fn) {
  try {
    return withSession(std::forward<Fn>(fn));
  } catch (const ApiNotFoundException&) {
    throwIfDeviceMissing(path);
    throw;
  }
}

double ApiSession::getDouble(const std::string& path) {
  const NodePath p(path);
  return withNodeSession(p, [&](ClientSession& s) { return s.getDouble(p); });
}
std::int64_t ApiSession::getInt(const std::string& path) {
  const NodePath p(path);
  return withNodeSession(p, [&](ClientSession& s) { return s.getInt(p); });
}
std::vector<std::uint8_t> ApiSession::getByte(const std::string& path) {
  const NodePath p(path);
  return withNodeSession(p, [&](ClientSession& s) { return s.getByte(p); });
}
std::string ApiSession::getString(const std::string& path) {
  const NodePath p(path);
  return withNodeSession(p, [&](ClientSession& s) { return s.getString(p); });
}
std::complex<double> ApiSession::getComplex(const std::string& path) {
  const NodePath p(path);
  return withNodeSession(p, [&](ClientSession& s) { return s.getComplex(p); });
}
CoreDemodSample ApiSession::getSample(const std::string& path) {
  const NodePath p(path);
  return withNodeSession(p, [&](ClientSession& s) { return s.getSample(p); });
}
CoreAuxInSample ApiSession::getAuxInSample(const std::string& path) {
  const NodePath p(path);
  return withNodeSession(p, [&](ClientSession& s) { return s.getAuxInSample(p); });
}
CoreDioSample ApiSession::getDio(const std::string& path) {
  const NodePath p(path);
  return withNodeSession(p, [&](ClientSession& s) { return s.getDIO(p); });
}
QxNodeList ApiSession::get(const std::string& paths, std::int32_t flags) {
  PathExpressionList list = PathExpressionList::fromCommaSeparated(paths);
  return withSession([&](ClientSession& s) { return s.get(list, static_cast<std::uint32_t>(flags)); });
}
void ApiSession::getAsEvent(const std::string& path) {
  const NodePath p(path);
  withSession([&](ClientSession& s) { s.getAsPollData(p); });
}
void ApiSession::asyncGetAsEvent(const std::string& path) {
  const NodePath p(path);
  withSession([&](ClientSession& s) { s.asyncGetAsPollData(p); });
}
void ApiSession::asyncGetAsEvent(const std::string& path, std::int32_t tag) {
  const NodePath p(path);
  withSession([&](ClientSession& s) { s.asyncGetAsPollData(p, static_cast<std::uint32_t>(tag)); });
}
std::vector<std::string> ApiSession::listNodes(const std::string& paths, std::uint32_t flags) {
  PathExpressionList list = PathExpressionList::fromCommaSeparated(paths);
  return withSession([&](ClientSession& s) { return s.listNodes(list, flags); });
}
std::string ApiSession::listNodesJson(const std::string& paths, std::uint32_t flags) {
  PathExpressionList list = PathExpressionList::fromCommaSeparated(paths);
  return withSession([&](ClientSession& s) { return s.listNodesJSON(list, flags); });
}
std::string ApiSession::help(const std::string& paths) {
  PathExpressionList list = PathExpressionList::fromCommaSeparated(paths);
  const std::string json = withSession([&](ClientSession& s) { return s.listNodesJSON(list, 7); });
  return formatNodeHelp(json);
}

void ApiSession::setDouble(const std::string& path, double value) {
  const NodePath p(path);
  withNodeSession(p, [&](ClientSession& s) { s.setDouble(p, value); });
}
void ApiSession::setInt(const std::string& path, std::int64_t value) {
  const NodePath p(path);
  withNodeSession(p, [&](ClientSession& s) { s.setInt(p, value); });
}
void ApiSession::setByte(const std::string& path, const std::vector<std::uint8_t>& value) {
  const NodePath p(path);
  withNodeSession(p, [&](ClientSession& s) { s.setByte(p, value); });
}
void ApiSession::setString(const std::string& path, const std::string& value) {
  const NodePath p(path);
  withNodeSession(p, [&](ClientSession& s) { s.setString(p, value); });
}
void ApiSession::setComplex(const std::string& path, std::complex<double> value) {
  const NodePath p(path);
  withNodeSession(p, [&](ClientSession& s) { s.setComplex(p, value); });
}
void ApiSession::setVector(const std::string& path, const void* data, std::int32_t elementType,
                           std::uint64_t count) {
  if (containsWildcard(path)) QX_THROW(QXInternalException("Setting vector to wildcard paths is not supported."));
  const NodePath p(path);
  withNodeSession(p, [&](ClientSession& s) { s.setVector(p, data, static_cast<std::uint32_t>(elementType), count); });
}
double ApiSession::syncSetDouble(const std::string& path, double value) {
  const NodePath p(path);
  return withNodeSession(p, [&](ClientSession& s) { return s.syncSetDouble(p, value); });
}
std::int64_t ApiSession::syncSetInt(const std::string& path, std::int64_t value) {
  const NodePath p(path);
  return withNodeSession(p, [&](ClientSession& s) { return s.syncSetInt(p, value); });
}
void ApiSession::syncSetByte(const std::string& path, const std::vector<std::uint8_t>& value) {
  const NodePath p(path);
  withNodeSession(p, [&](ClientSession& s) { s.syncSetByte(p, value); });
}
void ApiSession::syncSetString(const std::string& path, const std::string& value) {
  const NodePath p(path);
  withNodeSession(p, [&](ClientSession& s) { s.syncSetString(p, value); });
}
void ApiSession::asyncSetDouble(const std::string& path, double value) {
  const NodePath p(path);
  withSession([&](ClientSession& s) { s.asyncSetDouble(p, value); });
}
void ApiSession::asyncSetInt(const std::string& path, std::int64_t value) {
  const NodePath p(path);
  withSession([&](ClientSession& s) { s.asyncSetInt(p, value); });
}
void ApiSession::asyncSetByte(const std::string& path, const std::vector<std::uint8_t>& value) {
  const NodePath p(path);
  withSession([&](ClientSession& s) { s.asyncSetByte(p, value); });
}
void ApiSession::asyncSetString(const std::string& path, const std::string& value) {
  const NodePath p(path);
  withSession([&](ClientSession& s) { s.asyncSetString(p, value); });
}
void ApiSession::transactionalSetDouble(const std::string& path, double value) {
  const NodePath p(path);
  withSession([&](ClientSession& s) { s.transactionalSetDouble(p, value); });
}
void ApiSession::transactionalSetInt(const std::string& path, std::int64_t value) {
  const NodePath p(path);
  withSession([&](ClientSession& s) { s.transactionalSetInt(p, value); });
}
void ApiSession::transactionalSetBytes(const std::string& path, const std::vector<std::uint8_t>& value) {
  const NodePath p(path);
  withSession([&](ClientSession& s) { s.transactionalSetByte(p, value); });
}
void ApiSession::transactionalSetComplex(const std::string& path, std::complex<double> value) {
  const NodePath p(path);
  withSession([&](ClientSession& s) { s.transactionalSetComplex(p, value); });
}
void ApiSession::transactionalSetVector(const std::string& path, const void* data, std::uint32_t elementType,
                                        std::uint64_t count) {
  const NodePath p(path);
  withSession([&](ClientSession& s) { s.transactionalSetVector(p, data, elementType, count); });
}
bool ApiSession::beginTransaction() {
  return withSession([this](ClientSession& s) {
    const bool begun = s.beginTransaction();
    transactions_.open();
    return begun;
  });
}
void ApiSession::endTransaction() {
  withSession([this](ClientSession& s) {
    // Also when the end fails: the transaction is over for the other threads.
    struct Close {
      TransactionGate& gate;
      ~Close() { gate.close(); }
    } close{transactions_};
    s.endTransaction();
  });
}

void ApiSession::subscribe(const std::string& path) {
  const NodePath p(path);
  withSession([&](ClientSession& s) { s.subscribe(p); });
}
void ApiSession::subscribeAll(const std::vector<std::string>& paths) {
  const std::vector<NodePath> p(paths.begin(), paths.end());
  withSession([&](ClientSession& s) { s.subscribeAll(p); });
}
void ApiSession::unsubscribe(const std::string& path) {
  const NodePath p(path);
  withSession([&](ClientSession& s) { s.unsubscribe(p); });
}
void ApiSession::asyncSubscribe(const std::string& path, std::int32_t tag) {
  const NodePath p(path);
  withSession([&](ClientSession& s) { s.asyncSubscribe(p, static_cast<std::uint32_t>(tag)); });
}
void ApiSession::asyncUnsubscribe(const std::string& path, std::int32_t tag) {
  const NodePath p(path);
  withSession([&](ClientSession& s) { s.asyncUnsubscribe(p, static_cast<std::uint32_t>(tag)); });
}
CoreNodeTree ApiSession::poll(double seconds, std::uint64_t timeoutMs, std::int32_t flags) {
  return withSession([&](ClientSession& s) { return s.poll(seconds, timeoutMs, flags); });
}
std::shared_ptr<QxNode> ApiSession::pollEvent(std::uint64_t timeoutMs) {
  return withSession([&](ClientSession& s) { return s.pollEvent(timeoutMs); });
}
void ApiSession::pollEventRaw(QXEvent& event, std::uint64_t timeoutMs) {
  // In slices, with the session given up between them: another thread's
  // call waits for the slice under way, not for the whole time-out.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const auto spent = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    const std::uint64_t left = timeoutMs > spent ? timeoutMs - spent : 0;
    const std::uint64_t slice = std::min<std::uint64_t>(left, kPollSlice.count());
    std::uint64_t turn = 0;
    {
      std::unique_lock lock = lockSession();
      event.valueType = 0;
      event.count = 0;
      impl_->session->pollEventRawForCaller(event, slice);
      turn = sessionTurns_.load(std::memory_order_acquire);
    }
    if (event.valueType != 0 || event.count != 0 || left <= slice) return;
    // A thread waiting for the session takes it before the next slice (the
    // mutex alone would most often go straight back to this thread).
    if (sessionWaiters_.load(std::memory_order_acquire) > 0) sessionTurns_.wait(turn, std::memory_order_acquire);
  }
}
void ApiSession::sync() {
  withSession([](ClientSession& s) { s.sync(); });
}

template <typename Fn>
decltype(auto) ApiSession::withSessionUnlogged(Fn&& fn) {
  struct Detached {
    ClientSession& session;
    ApiCommandInfoSink* sink;
    ~Detached() { session.setCommandInfoSink(sink); }
  };
  return withSession([&](ClientSession& s) {
    s.setCommandInfoSink(nullptr);
    const Detached restore{s, &impl_->commandLog};
    return fn(s);
  });
}

void ApiSession::throwIfDeviceMissing(const NodePath& path) {
  if (!isDeviceId(firstPathLevel(path.str()))) return;
  std::vector<std::string> topLevel;
  try {
    PathExpressionList root = PathExpressionList::fromCommaSeparated("/");
    topLevel = withSessionUnlogged([&](ClientSession& s) { return s.listNodes(root, 0); });
  } catch (const std::exception& e) {
    QX_LOG(debug) << "Listing the connected devices failed: " << e.what();
    return;  // the caller reports the node as not found
  }
  const std::string cause = missingDeviceCause(path.str(), topLevel);
  // The not-found failure's own class name and code, with the cause after the path.
  if (!cause.empty()) QX_THROW(ClientException("QXAPINotFoundException", 0x4003, "Path " + quotedInput(path.str()) + ". " + cause));
}

void ApiSession::logPoll(double seconds, std::uint64_t timeoutMs) {
  withSession([&](ClientSession&) { impl_->commandLog.log(BasicApiCommandInfo(command_code::poll, seconds, timeoutMs)); });
}
void ApiSession::logPollEvent(std::uint64_t timeoutMs) {
  withSession([&](ClientSession&) { impl_->commandLog.log(BasicApiCommandInfo(command_code::pollEvent, timeoutMs)); });
}
void ApiSession::pollSlice(CoreNodeTree& tree, double seconds, std::uint64_t timeoutMs, std::int32_t flags,
                           const PollAppendObserver* observer) {
  withSessionUnlogged([&](ClientSession& s) { s.pollAndAppend(seconds, timeoutMs, tree, flags, observer); });
}
std::shared_ptr<QxNode> ApiSession::pollEventSlice(std::uint64_t timeoutMs) {
  return withSessionUnlogged([&](ClientSession& s) { return s.pollEvent(timeoutMs); });
}
void ApiSession::reapplyPollFlags(CoreNodeTree& tree, std::int32_t flags, std::int32_t gatheredFlags) {
  withSession([&](ClientSession& s) { s.reapplyPollFlags(tree, flags, gatheredFlags); });
}
std::optional<SampleStreamEnds::End> ApiSession::streamStartOf(const std::string& path) {
  return withSession([&](ClientSession& s) { return s.streamStartOf(path); });
}
std::uint64_t ApiSession::streamEpoch() {
  return withSession([](ClientSession& s) { return s.streamEpoch(); });
}
bool ApiSession::pollSliceInEpoch(std::uint64_t epoch, CoreNodeTree& tree, double seconds, std::uint64_t timeoutMs,
                                  std::int32_t flags, const PollAppendObserver* observer) {
  return withSessionUnlogged([&](ClientSession& s) {
    if (s.streamEpoch() != epoch) return false;
    s.pollAndAppend(seconds, timeoutMs, tree, flags, observer);
    return true;
  });
}
void ApiSession::connectDevice(const std::string& serial, const std::string& interfaces,
                               const std::string& parameters) {
  withSession([&](ClientSession& s) { s.connectDevice(serial, interfaces, parameters); });
}
void ApiSession::disconnectDevice(const std::string& serial) {
  withSession([&](ClientSession& s) { s.disconnectDevice(serial); });
}
void ApiSession::echoDevice(const std::string& serial) {
  withSession([&](ClientSession& s) { s.echoDevice(serial); });
}
void ApiSession::updateDevices() {
  withSession([](ClientSession& s) { s.updateDevices(); });
}
void ApiSession::programRt(const std::string& deviceId, const std::string& fileName) {
  withSession([&](ClientSession& s) { s.programRt(deviceId, fileName); });
}

}  // namespace qorvex
