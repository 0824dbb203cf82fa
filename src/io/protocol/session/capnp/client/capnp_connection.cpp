#include "io/protocol/session/capnp/client/capnp_connection.hpp"

#include "io/protocol/capnp/common/banners.hpp"
#include "io/protocol/session/capnp/client/basic_async_capnp_connection.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <boost/format.hpp>

namespace qorvex {

using utils::ts::ExceptionOr;

namespace {

template <typename T>
kj_asio::Hopefully<T> ready(ExceptionOr<T> result) {
  return kj_asio::readyHopefully(std::move(result));
}

kj_asio::Hopefully<void> readySuccess() { return ready(ExceptionOr<void>()); }

template <typename T>
ExceptionOr<T> failure(QXException e) {
  return ExceptionOr<T>::fromException(std::make_exception_ptr(std::move(e)));
}

// The first entry of a get, read by `read`.
template <typename Read>
auto readFirst(kj_asio::Hopefully<GetValuesResponse> get, Read read) {
  return get.then(kj_asio::ifOk([read](GetValuesResponse&& response) { return read(std::move(response)); }));
}

}  // namespace

void CapnProtoConnection::LabelDeleter::operator()(std::string* label) const {
  if (label != nullptr && !label->empty()) QX_LOG(debug) << "Disconnecting from Kernel at " << *label;
  delete label;
}

CapnProtoConnection::CapnProtoConnection(kj::Network& network, kj::Timer& timer, Sink<AnnotatedValueReader>& sink)
    : network_(network), timer_(timer), sink_(sink) {}

CapnProtoConnection::~CapnProtoConnection() noexcept {
  connected_ = false;
  // Background work is cancelled before what it uses goes.
  tasks_.reset();
  subscriptionManager_.reset();
  label_.reset();
  session_.reset();
  rpcClient_.reset();
}

std::unique_ptr<AsyncClientConnection> CapnProtoConnection::clone() const {
  return std::make_unique<CapnProtoConnection>(network_, timer_, sink_);
}

AsyncCapnpConnection& CapnProtoConnection::connection() {
  if (!session_) QX_THROW(ApiConnectionException("Not connected to a data server."));
  return *session_;
}

SubscriptionManager& CapnProtoConnection::subscriptions() {
  if (!subscriptionManager_) QX_THROW(ApiConnectionException("Not connected to a data server."));
  return *subscriptionManager_;
}

auto CapnProtoConnection::connect(const std::string& host, std::uint16_t port, ApiLevel) -> Hopefully<void> {
  std::string label = host + ":" + std::to_string(port);
  return kj_asio::RpcClient::launch(network_, host.c_str(), port, kernelReaderOptions(), kBannerLength, kBannerStart)
      .then(
          [this, label](std::unique_ptr<kj_asio::RpcClient>&& client) {
            QX_LOG(debug) << "Successfully connected to Kernel at " << label;
            label_.reset(new std::string(label));
            subscriptionManager_.reset();
            rpcClient_ = std::move(client);
            session_ =
                std::make_unique<BasicAsyncCapnpConnection>(rpcClient_->bootstrap().castAs<qorvex_capnp::Session>());
            subscriptionManager_ = std::make_unique<SubscriptionManager>(*session_, sink_);
            connected_ = true;
            return ExceptionOr<void>();
          },
          [this, label](kj::Exception&& e) {
            QX_LOG(debug) << "Failed to connecte to Kernel at " << label;
            label_.reset(new std::string(label));
            return failure<void>(QXException(e.getDescription().cStr()));
          });
}

auto CapnProtoConnection::onDisconnect() -> Hopefully<void> {
  if (!rpcClient_) QX_THROW(ApiConnectionException("Not connected to a data server."));
  return rpcClient_->onDisconnect();
}

auto CapnProtoConnection::confirmConnected() -> Hopefully<bool> {
  if (!session_) return kj_asio::readyHopefully(ExceptionOr<bool>::fromValue(false));
  const kj::Duration bound = kAnswerBound.count() * kj::SECONDS;
  return timer_.timeoutAfter(bound, session_->listNodes("/qx/about/revision", 0))
      .then(
          [](ExceptionOr<std::vector<std::string>>&& answer) {
            if (answer.hasValue() || answer.isValueless()) return ExceptionOr<bool>::fromValue(true);
            try {
              std::rethrow_exception(answer.exception());
            } catch (const ApiConnectionException&) {
              return ExceptionOr<bool>::fromValue(false);
            } catch (...) {
              return ExceptionOr<bool>::fromValue(true);
            }
          },
          [](kj::Exception&&) { return ExceptionOr<bool>::fromValue(false); });
}

std::string CapnProtoConnection::endText() const { return rpcClient_ ? rpcClient_->endText("the kernel") : std::string(); }

void CapnProtoConnection::disconnect() {
  connected_ = false;
  rpcClient_.reset();
  session_.reset();
  subscriptionManager_.reset();
  label_.reset();
}

auto CapnProtoConnection::getIntegerData(const NodePath& path) -> Hopefully<std::int64_t> {
  return readFirst(connection().get(path.str()),
                   [](GetValuesResponse&& r) { return toTimedInt64(std::move(r)).value; });
}

auto CapnProtoConnection::getDoubleData(const NodePath& path) -> Hopefully<double> {
  return readFirst(connection().get(path.str()),
                   [](GetValuesResponse&& r) { return toTimedDouble(std::move(r)).value; });
}

auto CapnProtoConnection::getComplexData(const NodePath& path) -> Hopefully<std::complex<double>> {
  return readFirst(connection().get(path.str()), [](GetValuesResponse&& r) { return toComplexValue(std::move(r)); });
}

auto CapnProtoConnection::getBinaryData(const NodePath& path) -> Hopefully<std::vector<std::uint8_t>> {
  return readFirst(connection().get(path.str()), [](GetValuesResponse&& r) { return toByteArray(std::move(r)); });
}

auto CapnProtoConnection::isTolmServer() -> Hopefully<bool> { return ready(ExceptionOr<bool>::fromValue(false)); }

auto CapnProtoConnection::setCancelCallback(std::weak_ptr<CancelCallback>) -> Hopefully<void> {
  QX_LOG(info) << "Cancellation of vector-data transfers with the ZOL is not supported.";
  return readySuccess();
}

auto CapnProtoConnection::setProgressCallback(std::weak_ptr<ProgressCallback>) -> Hopefully<void> {
  QX_LOG(info) << "The progress of vector-data transfers with the ZOL is not available.";
  return readySuccess();
}

auto CapnProtoConnection::updateDevices() -> Hopefully<void> {
  QX_LOG(debug) << "UpdateDevices does nothing on non-Tolm devices";
  return readySuccess();
}

auto CapnProtoConnection::disconnectDevice(const DeviceSerial&) -> Hopefully<void> {
  return connection().disconnectDevice();
}

auto CapnProtoConnection::sync() -> Hopefully<std::vector<SyncTimestamp>> {
  AsyncCapnpConnection& session = connection();
  return session.waitForPendingSets()
      .catch_([](kj::Exception&& e) {
        QX_LOG(debug) << "Flushing of outstanding set commands failed: " << e.getDescription().cStr();
      })
      .then([&session]() { return session.get("raw/stats/sync"); })
      .then(kj_asio::ifOk([](GetValuesResponse&& response) {
        const AnnotatedValueReader value = firstValueOf(response);
        const std::string path = value.getMetadata().getPath();
        return std::vector<SyncTimestamp>{SyncTimestamp{DeviceSerial::fromPath(path), timestampOf(value)}};
      }));
}

auto CapnProtoConnection::echoDevice(const DeviceSerial&) -> Hopefully<void> { return kj_asio::ignoreResult(sync()); }

auto CapnProtoConnection::connectDevice(const DeviceSerial&, DeviceInterfaceSet, const std::string&)
    -> Hopefully<void> {
  return readySuccess();
}

auto CapnProtoConnection::listNodes(PathExpressionList& paths, std::uint32_t flags)
    -> Hopefully<std::vector<std::string>> {
  return connection().listNodes(paths.joined(), flags);
}

auto CapnProtoConnection::listNodesJson(PathExpressionList& paths, std::uint32_t flags) -> Hopefully<std::string> {
  return connection().listNodesJson(paths.joined(), flags);
}

auto CapnProtoConnection::asyncGetValueAsPollData(const NodePath& path, std::uint32_t) -> Hopefully<bool> {
  auto work = getValueAsPollData(path);
  tasks_->fireAndForget(kj::mv(work), (boost::format("%1%(%2%)") % "asyncGetValueAsPollData" % path.str()).str());
  return ready(ExceptionOr<bool>::fromValue(false));
}

auto CapnProtoConnection::getNodes(PathExpressionList& paths, std::uint32_t flags) -> Hopefully<LazyNodeEvents> {
  return connection().getNodes(paths.joined(), flags);
}

auto CapnProtoConnection::getSample(const NodePath&, void*, std::size_t, std::uint16_t) -> Hopefully<void> {
  return ready(failure<void>(QXException("Not implemented.")));
}

template <typename T, typename Read>
auto CapnProtoConnection::readBackWhenSync(Hopefully<std::vector<std::string>> set, SetValueMode mode, Read read)
    -> Hopefully<std::optional<T>> {
  return set.then(kj_asio::ifOk([this, mode, read](std::vector<std::string>&& leaves) -> Hopefully<std::optional<T>> {
    if (mode != SetValueMode::sync || leaves.size() != 1 || !session_) {
      return ready(ExceptionOr<std::optional<T>>::fromValue(std::optional<T>()));
    }
    return session_->get(leaves.front()).then(kj_asio::ifOk([read](GetValuesResponse&& response) {
      return std::optional<T>(read(std::move(response)));
    }));
  }));
}

auto CapnProtoConnection::setDoubleData(const NodePath& path, double value, SetValueMode mode)
    -> Hopefully<std::optional<double>> {
  return readBackWhenSync<double>(connection().setDouble(path.str(), value, mode), mode,
                                  [](GetValuesResponse&& r) { return toTimedDouble(std::move(r)).value; });
}

auto CapnProtoConnection::setComplexData(const NodePath& path, std::complex<double> value, SetValueMode mode)
    -> Hopefully<std::optional<std::complex<double>>> {
  return readBackWhenSync<std::complex<double>>(connection().setComplex(path.str(), value, mode), mode,
                                                [](GetValuesResponse&& r) { return toComplexValue(std::move(r)); });
}

auto CapnProtoConnection::setIntegerData(const NodePath& path, std::int64_t value, SetValueMode mode)
    -> Hopefully<std::optional<std::int64_t>> {
  return readBackWhenSync<std::int64_t>(connection().setInt(path.str(), value, mode), mode,
                                        [](GetValuesResponse&& r) { return toTimedInt64(std::move(r)).value; });
}

auto CapnProtoConnection::setBinaryData(const NodePath& path, const std::vector<std::uint8_t>& value, SetValueMode mode)
    -> Hopefully<void> {
  return kj_asio::ignoreResult(connection().setBytes(path.str(), value, mode));
}

auto CapnProtoConnection::setStringData(const NodePath& path, const std::string& value, SetValueMode mode)
    -> Hopefully<void> {
  return kj_asio::ignoreResult(connection().setString(path.str(), value, mode));
}

auto CapnProtoConnection::hasTransactionSupport() -> Hopefully<bool> { return connection().hasTransactionSupport(); }

auto CapnProtoConnection::beginTransaction() -> Hopefully<void> { return connection().beginTransaction(); }

auto CapnProtoConnection::endTransaction() -> Hopefully<void> { return connection().endTransaction(); }

auto CapnProtoConnection::poll(QXEvent&, std::uint64_t) -> Hopefully<void> {
  return ready(failure<void>(QXException("Cannot call 'poll' directly on a capnp connection.")));
}

auto CapnProtoConnection::setVector(const NodePath& path, const void* data, std::uint32_t elementType,
                                    std::uint64_t count, SetValueMode mode) -> Hopefully<void> {
  return kj_asio::ignoreResult(connection().setVector(path.str(), data, elementType, count, mode));
}

auto CapnProtoConnection::subscribe(const NodePath& path) -> Hopefully<void> { return subscriptions().subscribe(path); }

auto CapnProtoConnection::unsubscribe(const NodePath& path) -> Hopefully<std::vector<std::string>> {
  return subscriptions().unsubscribe(path);
}

auto CapnProtoConnection::asyncSubscribe(const NodePath& path, bool on, std::uint32_t) -> Hopefully<bool> {
  if (on) {
    tasks_->fireAndForget(subscribe(path));
  } else {
    tasks_->fireAndForget(kj_asio::ignoreResult(unsubscribe(path)));
  }
  return ready(ExceptionOr<bool>::fromValue(false));
}

auto CapnProtoConnection::getValueAsPollData(const NodePath& path) -> Hopefully<void> {
  using Entry = qorvex_capnp::Result<qorvex_capnp::AnnotatedValue, qorvex_capnp::Error>;
  return connection()
      .getNodesRaw(path.str(), 0)
      .then(kj_asio::ifOk([this, text = path.str()](GetValuesResponse&& response) {
        const auto entries = response.getResult();
        if (entries.size() == 0) QX_THROW(ApiNotFoundException(text));
        std::optional<std::string> firstError;
        for (const Entry::Reader entry : entries) {
          if (entry.which() == Entry::OK) {
            sink_.push(entry.getOk());
            continue;
          }
          // An error entry counts as an error even when it carries no Error.
          const std::string message = entry.hasErr() ? std::string(entry.getErr().getMessage()) : "no error details";
          QX_LOG(trace) << "Failed to get a value as poll data for path " << text << ": " << message;
          if (!firstError) firstError = message;
        }
        if (firstError) QX_THROW(QXException("An error occurred in getValueAsPollData: " + *firstError));
      }));
}

}  // namespace qorvex
