#pragma once
// The records a client session hands to its command log, one per API
// operation, and the sink that receives them. Records are built on the
// caller's stack and must not be kept by the sink.
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace qorvex {

class ApiCommandLogWriter;

// A vector value as the log sees it: its data is not recorded.
struct VectorParams {
  std::uint32_t elementType = 0;
  std::uint64_t count = 0;
};

class ApiCommandInfo {
public:
  virtual ~ApiCommandInfo() = default;
  virtual void writeTo(ApiCommandLogWriter& writer) const = 0;
  // The same change as a plain set, or null.
  virtual std::unique_ptr<ApiCommandInfo> toPlainCommand() const { return nullptr; }
};

class ApiCommandInfoSink {
public:
  virtual void log(const ApiCommandInfo& record) = 0;

protected:
  ~ApiCommandInfoSink() = default;
};

// T: unsigned int, double, long long, std::string, std::complex<double>, VectorParams.
template <typename T>
class GenericApiCommandInfo final : public ApiCommandInfo {
public:
  GenericApiCommandInfo(std::uint32_t code, std::string path, T value)
      : code(code), path(std::move(path)), value(std::move(value)) {}
  void writeTo(ApiCommandLogWriter& writer) const override;

  std::uint32_t code;
  std::string path;
  T value;
};

// One item of a transaction. T: double, long long, std::complex<double>, VectorParams.
template <typename T>
class NodeValListItem final : public ApiCommandInfo {
public:
  NodeValListItem(std::uint32_t code, std::string path, T value)
      : code(code), path(std::move(path)), value(std::move(value)) {}
  void writeTo(ApiCommandLogWriter& writer) const override;
  std::unique_ptr<ApiCommandInfo> toPlainCommand() const override;

  std::uint32_t code;
  std::string path;
  T value;
};

class BasicApiCommandInfo final : public ApiCommandInfo {
public:
  struct CodeOnly {};
  struct Number {
    std::uint64_t number;
  };
  struct Poll {
    std::uint64_t timeoutMs;
    double seconds;
  };
  struct Path {
    std::string path;
  };

  explicit BasicApiCommandInfo(std::uint32_t code) : code(code), what(CodeOnly{}) {}
  BasicApiCommandInfo(std::uint32_t code, std::string path) : code(code), what(Path{std::move(path)}) {}
  BasicApiCommandInfo(std::uint32_t code, std::uint64_t number) : code(code), what(Number{number}) {}
  BasicApiCommandInfo(std::uint32_t code, double seconds, std::uint64_t timeoutMs)
      : code(code), what(Poll{timeoutMs, seconds}) {}
  void writeTo(ApiCommandLogWriter& writer) const override;

  std::uint32_t code;
  std::variant<CodeOnly, Number, Poll, Path> what;
};

class BeginTransactionInfo final : public ApiCommandInfo {
public:
  explicit BeginTransactionInfo(std::uint32_t code = 0x40000000) : code(code) {}
  void writeTo(ApiCommandLogWriter& writer) const override;

  std::uint32_t code;
};

class ConnectServerInfo final : public ApiCommandInfo {
public:
  ConnectServerInfo(std::string host, std::uint16_t port, std::uint32_t apiLevel)
      : host(std::move(host)), port(port), apiLevel(apiLevel) {}
  void writeTo(ApiCommandLogWriter& writer) const override;

  std::string host;
  std::uint16_t port;
  std::uint32_t apiLevel;
};

// "uint8" ... "complex_double"; `fallback` answers for unknown types.
std::string vectorElementTypeName(std::uint32_t type, const std::function<std::string(std::uint32_t)>& fallback);
// "vector_<type name>_<count>", the bare variable a replay script must define.
std::string makeVectorDummyVar(const VectorParams& params);

}  // namespace qorvex
