#pragma once
// AsyncCapnpConnection over a kernel's Session capability. Lives on the event
// loop of its RPC connection and must outlive its pending promises.
#include "io/protocol/session/capnp/client/async_capnp_connection.hpp"

#include <boost/uuid/uuid.hpp>
#include <kj/vector.h>

namespace qorvex {

namespace detail {
struct SetOutcome {
  std::string path;
  utils::ts::ExceptionOr<void> result;
};
struct VectorArgument {
  const void* data;
  std::uint32_t elementType;
  std::uint64_t count;
};
}  // namespace detail

class BasicAsyncCapnpConnection final : public AsyncCapnpConnection {
public:
  explicit BasicAsyncCapnpConnection(qorvex_capnp::Session::Client session);
  ~BasicAsyncCapnpConnection() noexcept(false) override;

  Hopefully<std::vector<std::string>> listNodes(const std::string& pathExpression, std::uint32_t flags) override;
  Hopefully<std::string> listNodesJson(const std::string& pathExpression, std::uint32_t flags) override;
  Hopefully<GetValuesResponse> get(const std::string& path) override;
  Hopefully<LazyNodeEvents> getNodes(const std::string& pathExpression, std::uint32_t flags) override;
  Hopefully<GetValuesResponse> getNodesRaw(const std::string& pathExpression, std::uint32_t flags) override;
  Hopefully<std::vector<std::string>> setString(const std::string& path, const std::string& value,
                                                SetValueMode mode) override;
  Hopefully<std::vector<std::string>> setInt(const std::string& path, std::int64_t value, SetValueMode mode) override;
  Hopefully<std::vector<std::string>> setDouble(const std::string& path, double value, SetValueMode mode) override;
  Hopefully<std::vector<std::string>> setComplex(const std::string& path, std::complex<double> value,
                                                 SetValueMode mode) override;
  Hopefully<std::vector<std::string>> setBytes(const std::string& path, const std::vector<std::uint8_t>& value,
                                               SetValueMode mode) override;
  Hopefully<std::vector<std::string>> setVector(const std::string& path, const void* data, std::uint32_t elementType,
                                                std::uint64_t count, SetValueMode mode) override;
  Hopefully<bool> hasTransactionSupport() override;
  Hopefully<void> beginTransaction() override;
  Hopefully<void> endTransaction() override;
  Hopefully<SubscriptionLifetime> subscribe(const std::string& path, Sink<AnnotatedValueReader>& sink) override;
  Hopefully<void> unsubscribe(const std::vector<std::string>& paths) override;
  kj::Promise<void> waitForPendingSets() override;
  Hopefully<void> disconnectDevice() override;

  const boost::uuids::uuid& clientId() const noexcept { return clientId_; }

private:
  kj::Promise<capnp::Response<qorvex_capnp::Session::ListNodesResults>> listLeafPaths(const std::string& path,
                                                                                      std::uint32_t flags);
  template <typename V>
  Hopefully<std::vector<std::string>> set(const std::string& path, V value, SetValueMode mode);
  template <typename V>
  void sendSetValue(const std::string& leaf, SetValueMode mode, const V& value);
  Hopefully<std::vector<std::string>> pathNotFound(const std::string& path, SetValueMode mode);
  Hopefully<std::vector<std::string>> setResults(SetValueMode mode, std::size_t firstOfCommand,
                                                 std::vector<std::string> leaves);

  boost::uuids::uuid clientId_;
  qorvex_capnp::Session::Client session_;
  kj::Vector<kj::Promise<detail::SetOutcome>> commandSets_;
  kj::Vector<kj::Promise<detail::SetOutcome>> transactionSets_;
};

}  // namespace qorvex
