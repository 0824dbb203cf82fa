#pragma once
// The typed client of one kernel's Session: every operation is one or more
// Session calls whose outcome comes back inside the promise's ExceptionOr.
#include "io/protocol/session/capnp/client/api_deserialization.hpp"
#include "io/protocol/session/capnp/client/subscription_server.hpp"
#include "io/protocol/session/client_connection.hpp"
#include "utils/kj/hopefully.hpp"

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex {

class AsyncCapnpConnection {
public:
  template <typename T>
  using Hopefully = kj_asio::Hopefully<T>;

  virtual ~AsyncCapnpConnection() noexcept(false) = default;

  virtual Hopefully<std::vector<std::string>> listNodes(const std::string& pathExpression, std::uint32_t flags) = 0;
  virtual Hopefully<std::string> listNodesJson(const std::string& pathExpression, std::uint32_t flags) = 0;
  virtual Hopefully<GetValuesResponse> get(const std::string& path) = 0;
  virtual Hopefully<LazyNodeEvents> getNodes(const std::string& pathExpression, std::uint32_t flags) = 0;
  virtual Hopefully<GetValuesResponse> getNodesRaw(const std::string& pathExpression, std::uint32_t flags) = 0;
  // The sets yield the leaf paths whose set this command waited for (none
  // for async and transactional sets).
  virtual Hopefully<std::vector<std::string>> setString(const std::string& path, const std::string& value,
                                                        SetValueMode mode) = 0;
  virtual Hopefully<std::vector<std::string>> setInt(const std::string& path, std::int64_t value,
                                                     SetValueMode mode) = 0;
  virtual Hopefully<std::vector<std::string>> setDouble(const std::string& path, double value, SetValueMode mode) = 0;
  virtual Hopefully<std::vector<std::string>> setComplex(const std::string& path, std::complex<double> value,
                                                         SetValueMode mode) = 0;
  virtual Hopefully<std::vector<std::string>> setBytes(const std::string& path, const std::vector<std::uint8_t>& value,
                                                       SetValueMode mode) = 0;
  virtual Hopefully<std::vector<std::string>> setVector(const std::string& path, const void* data,
                                                        std::uint32_t elementType, std::uint64_t count,
                                                        SetValueMode mode) = 0;
  virtual Hopefully<bool> hasTransactionSupport() = 0;
  virtual Hopefully<void> beginTransaction() = 0;
  virtual Hopefully<void> endTransaction() = 0;
  virtual Hopefully<SubscriptionLifetime> subscribe(const std::string& path, Sink<AnnotatedValueReader>& sink) = 0;
  virtual Hopefully<void> unsubscribe(const std::vector<std::string>& paths) = 0;
  virtual kj::Promise<void> waitForPendingSets() = 0;
  virtual Hopefully<void> disconnectDevice() = 0;
};

}  // namespace qorvex
