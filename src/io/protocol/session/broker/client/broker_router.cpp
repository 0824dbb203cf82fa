#include "io/protocol/session/broker/client/broker_router.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

using utils::ts::ExceptionOr;

namespace {

std::string address(const KernelDescriptor& kernel) { return kernel.host + ":" + std::to_string(kernel.port); }

QXException asQXException(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const QXException& e) {
    return e;
  } catch (const kj::Exception& e) {
    return QXException(std::string("Unexpected exception occurred: ") + e.getDescription().cStr());
  } catch (const std::exception& e) {
    return QXException(std::string("std::exception occurred: ") + e.what());
  } catch (...) {
    return QXException("Unexpected exception occurred.");
  }
}

}  // namespace

kj::Promise<void> watchDisconnection(const KernelDescriptor& kernel, kj_asio::Hopefully<void> disconnected) {
  auto logEnd = [where = address(kernel)](std::exception_ptr failure) {
    QX_LOG(info) << "Closing connection to data server at " << where;
    if (failure) {
      QX_LOG(debug) << "The wait for data-server " << where
                    << " disconnection completed with an exception. Will assume the data-server disconnected "
                       "anyway. The exception was: "
                    << asQXException(failure).message();
    }
  };
  // A wait that breaks counts as the end too.
  return disconnected.then(
      [logEnd](ExceptionOr<void>&& result) {
        logEnd(result.hasValue() || result.isValueless() ? nullptr : result.exception());
      },
      [logEnd](kj::Exception&& e) { logEnd(std::make_exception_ptr(kj::mv(e))); });
}

BrokerRouter::BrokerRouter(std::unique_ptr<AsyncClientConnectionFactory> factory, ApiLevel apiLevel)
    : factory_(std::move(factory)), apiLevel_(apiLevel) {}

BrokerRouter::~BrokerRouter() = default;

kj_asio::Hopefully<KernelConnection> BrokerRouter::newConnection(const KernelDescriptor& kernel) {
  if (KernelConnection known = connections_.find(KernelUid(kernel.uid)))
    return kj_asio::readyHopefully(ExceptionOr<KernelConnection>::fromValue(std::move(known)));
  return factory_->makeConnection(kernel, apiLevel_)
      .then(kj_asio::ifOk([this, kernel](std::unique_ptr<AsyncClientConnection>&& connection) {
        addresses_.insert_or_assign(KernelUid(kernel.uid), address(kernel));
        // Read when the connection ends, while the index still holds it.
        const AsyncClientConnection* ending = connection.get();
        const KernelUid uid(kernel.uid);
        kj::Promise<void> lifetime = watchDisconnection(kernel, connection->onDisconnect()).then([this, ending, uid]() {
          endings_.insert_or_assign(uid, ending->endText());
        });
        return connections_.addConnection(KernelUid(kernel.uid), std::move(connection), std::move(lifetime));
      }));
}

std::string BrokerRouter::lostKernelEnding(std::string_view path) const {
  const std::optional<KernelUid> lost = connections_.lostRoute(path);
  if (!lost) return {};
  auto found = endings_.find(*lost);
  return found == endings_.end() ? std::string() : found->second;
}

std::string BrokerRouter::lostKernelAddress(std::string_view path) const {
  const std::optional<KernelUid> lost = connections_.lostRoute(path);
  if (!lost) return {};
  auto found = addresses_.find(*lost);
  return found == addresses_.end() ? std::string() : found->second;
}

}  // namespace qorvex
