#include "io/protocol/session/capnp/client/basic_async_capnp_connection.hpp"

#include "io/protocol/capnp/common/uuid.hpp"
#include "io/protocol/session/capnp/client/capnp_lazy_node_event.hpp"
#include "io/protocol/session/capnp/client/value_encoding.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <boost/uuid/random_generator.hpp>

namespace qorvex {

using qorvex_capnp::Session;
using utils::ts::ExceptionOr;

namespace {

constexpr std::uint32_t kAbsolute = 2;
constexpr std::uint32_t kLeavesOnly = 4;
constexpr std::uint32_t kSettingsOnly = 8;

// A failure of the RPC layer (a lost connection, a refused call) as the
// caller's failure.
template <typename T>
ExceptionOr<T> connectionFailure(const kj::Exception& e) {
  return ExceptionOr<T>::fromException(
      std::make_exception_ptr(ApiConnectionException(std::string(e.getDescription().cStr()))));
}

template <typename T>
auto returnError() {
  return [](kj::Exception&& e) { return connectionFailure<T>(e); };
}

// Reads an answer; a refusal of the reader becomes the result.
template <typename T, typename Response, typename Reader>
auto parseResponse(Reader reader) {
  return [reader](Response&& response) -> ExceptionOr<T> {
    try {
      if constexpr (std::is_void_v<T>) {
        reader(response);
        return ExceptionOr<void>();
      } else {
        return ExceptionOr<T>::fromValue(reader(response));
      }
    } catch (const QXException&) {
      return ExceptionOr<T>::captureCurrent();
    }
  };
}

// The size of a request's parameters beside `text`, in words, handed to the
// RPC layer so that it allocates about that much instead of its default 8 KiB
// first segment for every request. A larger request still fits: it takes
// another segment.
capnp::MessageSize requestSize(const std::string& text, std::uint64_t fixedWords) {
  return capnp::MessageSize{fixedWords + text.size() / sizeof(capnp::word) + 1, 0};
}
constexpr std::uint64_t kGetWords = 4;      // params, path list
constexpr std::uint64_t kListingWords = 8;  // params, flags, 16-byte client id
constexpr std::uint64_t kSetWords = 12;     // params, mode, a scalar Value

template <typename Builder>
void setClientId(Builder data, const boost::uuids::uuid& id) {
  uuidToCapnp(id, data);
}

kj::Array<kj::Promise<detail::SetOutcome>> take(kj::Vector<kj::Promise<detail::SetOutcome>>& pending) {
  kj::Array<kj::Promise<detail::SetOutcome>> taken = pending.releaseAsArray();
  pending = kj::Vector<kj::Promise<detail::SetOutcome>>();
  return taken;
}

bool modeIsKnown(SetValueMode mode) { return static_cast<int>(mode) >= 0 && static_cast<int>(mode) <= 3; }

ExceptionOr<void> unknownMode() {
  return ExceptionOr<void>::fromException(std::make_exception_ptr(QXException("Unknown SetValueMode")));
}

// Logs every failed outcome; the result is the first failure among this
// command's own outcomes (from `firstOfCommand` on): those before it were left
// by earlier async sets, whose callers were told success long ago.
ExceptionOr<void> examineSetCommandsOutcome(const kj::Array<detail::SetOutcome>& outcomes, std::size_t firstOfCommand) {
  std::optional<ExceptionOr<void>> first;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i].result.hasValue()) continue;
    QX_LOG(error) << "Setting of path '" << outcomes[i].path << "' failed";
    if (i >= firstOfCommand && !first) first = outcomes[i].result;
  }
  return first ? *first : ExceptionOr<void>();
}

ExceptionOr<void> examineTransactionOutcome(const kj::Array<detail::SetOutcome>& outcomes) {
  std::vector<const detail::SetOutcome*> failed;
  for (const auto& outcome : outcomes)
    if (!outcome.result.hasValue()) failed.push_back(&outcome);
  if (failed.empty()) return ExceptionOr<void>();
  if (failed.size() == 1) return failed.front()->result;
  std::string message = "Transaction failed for several paths: ";
  std::string missing;
  for (const detail::SetOutcome* outcome : failed) {
    try {
      std::rethrow_exception(outcome->result.exception());
    } catch (const ApiNotFoundException&) {
      missing += (missing.empty() ? "" : ", ") + outcome->path;
    } catch (const QXException& e) {
      message += "\n" + describeException(e);
    } catch (...) {
    }
  }
  if (!missing.empty()) {
    return ExceptionOr<void>::fromException(std::make_exception_ptr(ApiNotFoundException(missing)));
  }
  QX_LOG(error) << message;
  return ExceptionOr<void>::fromException(std::make_exception_ptr(ApiServerException(0x8000, message)));
}

}  // namespace

BasicAsyncCapnpConnection::BasicAsyncCapnpConnection(Session::Client session)
    : clientId_(boost::uuids::random_generator()()), session_(kj::mv(session)) {}

BasicAsyncCapnpConnection::~BasicAsyncCapnpConnection() noexcept(false) = default;

auto BasicAsyncCapnpConnection::listNodes(const std::string& pathExpression, std::uint32_t flags)
    -> Hopefully<std::vector<std::string>> {
  auto request = session_.listNodesRequest(requestSize(pathExpression, kListingWords));
  request.setPathExpression(pathExpression);
  request.setFlags(flags);
  setClientId(request.initClient(16), clientId_);
  using R = capnp::Response<Session::ListNodesResults>;
  return request.send()
      .then(parseResponse<std::vector<std::string>, R>([](R& r) { return toPathList(r); }))
      .catch_(returnError<std::vector<std::string>>());
}

auto BasicAsyncCapnpConnection::listNodesJson(const std::string& pathExpression, std::uint32_t flags)
    -> Hopefully<std::string> {
  auto request = session_.listNodesJsonRequest();
  request.setPathExpression(pathExpression);
  request.setFlags(flags);
  setClientId(request.initClient(16), clientId_);
  using R = capnp::Response<Session::ListNodesJsonResults>;
  return request.send()
      .then(parseResponse<std::string, R>([](R& r) { return toNodePropsJson(r); }))
      .catch_(returnError<std::string>());
}

auto BasicAsyncCapnpConnection::get(const std::string& path) -> Hopefully<GetValuesResponse> {
  auto request = session_.getValuesRequest(requestSize(path, kGetWords));
  request.initPaths(1).set(0, path);
  // Moving the answer in cannot fail: the RPC failure is the only one to catch.
  return request.send().then(
      [](GetValuesResponse&& r) { return ExceptionOr<GetValuesResponse>::fromValue(kj::mv(r)); },
      returnError<GetValuesResponse>());
}

kj::Promise<capnp::Response<Session::ListNodesResults>> BasicAsyncCapnpConnection::listLeafPaths(
    const std::string& path, std::uint32_t flags) {
  auto request = session_.listNodesRequest(requestSize(path, kListingWords));
  request.setPathExpression(path);
  request.setFlags(flags | kAbsolute | kLeavesOnly);
  setClientId(request.initClient(16), clientId_);
  return request.send();
}

auto BasicAsyncCapnpConnection::getNodesRaw(const std::string& pathExpression, std::uint32_t flags)
    -> Hopefully<GetValuesResponse> {
  return listLeafPaths(pathExpression, flags)
      .then([this](capnp::Response<Session::ListNodesResults>&& listing) {
        auto request = session_.getValuesRequest();
        request.setPaths(listing.getPaths());
        return request.send();
      })
      .then([](GetValuesResponse&& r) { return ExceptionOr<GetValuesResponse>::fromValue(kj::mv(r)); })
      .catch_(returnError<GetValuesResponse>());
}

auto BasicAsyncCapnpConnection::getNodes(const std::string& pathExpression, std::uint32_t flags)
    -> Hopefully<LazyNodeEvents> {
  return getNodesRaw(pathExpression, flags).then([](ExceptionOr<GetValuesResponse>&& raw) {
    if (!raw.hasValue()) return ExceptionOr<LazyNodeEvents>::fromException(raw.exception());
    try {
      return ExceptionOr<LazyNodeEvents>::fromValue(lazilyConvertResponse(raw.unwrap()));
    } catch (const QXException&) {
      return ExceptionOr<LazyNodeEvents>::captureCurrent();
    }
  });
}

template <typename V>
void BasicAsyncCapnpConnection::sendSetValue(const std::string& leaf, SetValueMode mode, const V& value) {
  // Texts, bytes and vectors keep the default first segment, which holds
  // the shorter ones whole.
  constexpr bool scalar = std::is_arithmetic_v<V> || std::is_same_v<V, std::complex<double>>;
  kj::Maybe<capnp::MessageSize> size = nullptr;
  if constexpr (scalar) size = requestSize(leaf, kSetWords);
  auto request = session_.setValueRequest(size);
  request.setPath(leaf);
  if constexpr (std::is_same_v<V, detail::VectorArgument>) {
    encodeValue(request.initValue(), value.data, value.elementType, value.count);
  } else {
    encodeValue(request.initValue(), value);
  }
  // The kernel always applies at once; the mode only steers what we wait for.
  request.setMode(qorvex_capnp::Mode::SYNC);
  using R = capnp::Response<Session::SetValueResults>;
  kj::Promise<detail::SetOutcome> outcome =
      request.send()
          .then(parseResponse<void, R>([](R& r) { checkSetResult(r.getResult(), r.hasResult()); }))
          .catch_(returnError<void>())
          .then([leaf](ExceptionOr<void>&& result) {
            return detail::SetOutcome{leaf, std::move(result)};
          });
  (mode == SetValueMode::transactional ? transactionSets_ : commandSets_).add(kj::mv(outcome));
}

auto BasicAsyncCapnpConnection::pathNotFound(const std::string& path, SetValueMode mode)
    -> Hopefully<std::vector<std::string>> {
  using Result = ExceptionOr<std::vector<std::string>>;
  QX_LOG(error) << "Path '" << path << "' not found.";
  auto notFound = std::make_exception_ptr(ApiNotFoundException(path));
  switch (mode) {
    case SetValueMode::normal:
    case SetValueMode::sync: return kj_asio::readyHopefully(Result::fromException(notFound));
    case SetValueMode::transactional:
      transactionSets_.add(
          kj::Promise<detail::SetOutcome>(detail::SetOutcome{path, ExceptionOr<void>::fromException(notFound)}));
      return kj_asio::readyHopefully(Result::fromValue(std::vector<std::string>()));
    case SetValueMode::async: return kj_asio::readyHopefully(Result::fromValue(std::vector<std::string>()));
  }
  return kj_asio::readyHopefully(utils::ts::convertFailedExceptionOr<std::vector<std::string>>(unknownMode()));
}

auto BasicAsyncCapnpConnection::setResults(SetValueMode mode, std::size_t firstOfCommand,
                                           std::vector<std::string> leaves) -> Hopefully<std::vector<std::string>> {
  using Result = ExceptionOr<std::vector<std::string>>;
  switch (mode) {
    case SetValueMode::normal:
    case SetValueMode::sync:
      return kj::joinPromises(take(commandSets_))
          .then([firstOfCommand, leaves = std::move(leaves)](kj::Array<detail::SetOutcome>&& outcomes) mutable {
            ExceptionOr<void> examined = examineSetCommandsOutcome(outcomes, firstOfCommand);
            if (!examined.hasValue()) return Result::fromException(examined.exception());
            return Result::fromValue(std::move(leaves));
          });
    case SetValueMode::async:
    case SetValueMode::transactional: return kj_asio::readyHopefully(Result::fromValue(std::vector<std::string>()));
  }
  return kj_asio::readyHopefully(utils::ts::convertFailedExceptionOr<std::vector<std::string>>(unknownMode()));
}

template <typename V>
auto BasicAsyncCapnpConnection::set(const std::string& path, V value, SetValueMode mode)
    -> Hopefully<std::vector<std::string>> {
  return listLeafPaths(path, kSettingsOnly)
      .then(
          [this, path, value = std::move(value),
           mode](capnp::Response<Session::ListNodesResults>&& listing) -> Hopefully<std::vector<std::string>> {
            const auto paths = listing.getPaths();
            if (paths.size() == 0) return pathNotFound(path, mode);
            const std::size_t firstOfCommand = commandSets_.size();
            std::vector<std::string> leaves;
            leaves.reserve(paths.size());
            for (capnp::Text::Reader leaf : paths) {
              leaves.emplace_back(leaf.cStr());
              sendSetValue(leaves.back(), mode, value);
            }
            if (!modeIsKnown(mode)) {
              return kj_asio::readyHopefully(
                  utils::ts::convertFailedExceptionOr<std::vector<std::string>>(unknownMode()));
            }
            return setResults(mode, firstOfCommand, std::move(leaves));
          },
          // A listing lost with the connection is the set's failure, not a
          // broken promise.
          [](kj::Exception&& e) { return kj_asio::readyHopefully(connectionFailure<std::vector<std::string>>(e)); });
}

auto BasicAsyncCapnpConnection::setString(const std::string& path, const std::string& value, SetValueMode mode)
    -> Hopefully<std::vector<std::string>> {
  return set(path, value, mode);
}

auto BasicAsyncCapnpConnection::setInt(const std::string& path, std::int64_t value, SetValueMode mode)
    -> Hopefully<std::vector<std::string>> {
  return set(path, value, mode);
}

auto BasicAsyncCapnpConnection::setDouble(const std::string& path, double value, SetValueMode mode)
    -> Hopefully<std::vector<std::string>> {
  return set(path, value, mode);
}

auto BasicAsyncCapnpConnection::setComplex(const std::string& path, std::complex<double> value, SetValueMode mode)
    -> Hopefully<std::vector<std::string>> {
  return set(path, value, mode);
}

auto BasicAsyncCapnpConnection::setBytes(const std::string& path, const std::vector<std::uint8_t>& value,
                                         SetValueMode mode) -> Hopefully<std::vector<std::string>> {
  return set(path, value, mode);
}

auto BasicAsyncCapnpConnection::setVector(const std::string& path, const void* data, std::uint32_t elementType,
                                          std::uint64_t count, SetValueMode mode)
    -> Hopefully<std::vector<std::string>> {
  return set(path, detail::VectorArgument{data, elementType, count}, mode);
}

auto BasicAsyncCapnpConnection::hasTransactionSupport() -> Hopefully<bool> {
  return kj_asio::readyHopefully(ExceptionOr<bool>::fromValue(true));
}

auto BasicAsyncCapnpConnection::beginTransaction() -> Hopefully<void> {
  if (!transactionSets_.empty()) QX_LOG(error) << "Previous transaction wasn't finalized!";
  return kj_asio::readyHopefully(ExceptionOr<void>());
}

auto BasicAsyncCapnpConnection::endTransaction() -> Hopefully<void> {
  return kj::joinPromises(take(transactionSets_)).then([](kj::Array<detail::SetOutcome>&& outcomes) {
    return examineTransactionOutcome(outcomes);
  });
}

kj::Promise<void> BasicAsyncCapnpConnection::waitForPendingSets() {
  auto commands = kj::joinPromises(take(commandSets_)).then([](kj::Array<detail::SetOutcome>&& outcomes) {
    (void)examineSetCommandsOutcome(outcomes, outcomes.size());
  });
  auto transaction = kj::joinPromises(take(transactionSets_)).then([](kj::Array<detail::SetOutcome>&& outcomes) {
    (void)examineTransactionOutcome(outcomes);
  });
  return commands.then([transaction = kj::mv(transaction)]() mutable { return kj::mv(transaction); });
}

auto BasicAsyncCapnpConnection::subscribe(const std::string& path, Sink<AnnotatedValueReader>& sink)
    -> Hopefully<SubscriptionLifetime> {
  auto end = kj::newPromiseAndFulfiller<void>();
  auto request = session_.subscribeRequest();
  auto subscription = request.initSubscription();
  subscription.setPath(path);
  setClientId(subscription.initSubscriberId(16), clientId_);
  subscription.setStreamingHandle(kj::heap<SubscriptionServer>(path, sink, kj::mv(end.promise)));
  using R = capnp::Response<Session::SubscribeResults>;
  return request.send()
      .then(parseResponse<void, R>([](R& r) { checkSetResult(r.getResult(), r.hasResult()); }))
      .catch_(returnError<void>())
      // A failed subscribe drops the fulfiller unfulfilled: the server's
      // lifetime breaks and it stops delivering.
      .then([fulfiller = kj::mv(end.fulfiller)](ExceptionOr<void>&& result) mutable {
        if (!result.hasValue()) return ExceptionOr<SubscriptionLifetime>::fromException(result.exception());
        return ExceptionOr<SubscriptionLifetime>::fromValue(SubscriptionLifetime(kj::mv(fulfiller)));
      });
}

auto BasicAsyncCapnpConnection::unsubscribe(const std::vector<std::string>& paths) -> Hopefully<void> {
  auto request = session_.unsubscribeRequest();
  setClientId(request.initSubscriberId(16), clientId_);
  auto list = request.initPaths(static_cast<unsigned>(paths.size()));
  for (unsigned i = 0; i < paths.size(); ++i) list.set(i, paths[i]);
  return request.send()
      .then([](capnp::Response<qorvex_capnp::Void>&&) { return ExceptionOr<void>(); })
      .catch_(returnError<void>());
}

auto BasicAsyncCapnpConnection::disconnectDevice() -> Hopefully<void> {
  return session_.disconnectDeviceRequest().send().then(
      [](capnp::Response<qorvex_capnp::Void>&&) { return ExceptionOr<void>(); },
      [](kj::Exception&& e) {
        // The kernel may drop the connection while it releases the device.
        if (e.getType() == kj::Exception::Type::DISCONNECTED) return ExceptionOr<void>();
        return ExceptionOr<void>::fromException(std::make_exception_ptr(kj::mv(e)));
      });
}

}  // namespace qorvex
