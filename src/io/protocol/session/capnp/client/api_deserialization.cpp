#include "io/protocol/session/capnp/client/api_deserialization.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <boost/format.hpp>

namespace qorvex {

namespace {

using qorvex_capnp::Value;

constexpr std::uint64_t kLongestMessage = 4194304;

const char* memberText(Value::Which which) {
  switch (which) {
    case Value::INT64: return "int64_t";
    case Value::DOUBLE: return "double";
    case Value::COMPLEX: return "class qorvex_capnp::Complex::Reader";
    case Value::STRING: return "class capnp::Text::Reader";
    case Value::VECTOR_DATA: return "class qorvex_capnp::VectorData::Reader";
  }
  throwUnknownValueMember();
}

// The member of the value, refusing any other than `wanted`.
Value::Reader expectMember(const AnnotatedValueReader& annotated, Value::Which wanted, const char* wantedText) {
  const Value::Reader value = annotated.getValue();
  const Value::Which which = value.which();
  if (which == wanted) return value;
  const char* received = memberText(which);
  throwUnexpectedType(annotated.getMetadata().getPath(), wantedText, received);
}

}  // namespace

void throwEmptyResponse() {
  QX_LOG(warning) << "Server returned an empty response, which is not allowed";
  QX_THROW(ApiInternalException("Received non-conformant response from server."));
}

void throwUnexpectedType(const std::string& path, const char* wanted, const char* received) {
  QX_THROW(ApiInternalException(
      (boost::format("Cannot get the value at path '%1%' as a %2% because it is of type %3% and the two types are "
                     "incompatible") %
       path % wanted % received)
          .str()));
}

void throwInvalidElementType(unsigned elementType) {
  QX_THROW(ApiInternalException((boost::format("Received vector data with type indentifier '%d', which is not a "
                                               "valid identifier (expected a value in the range %d-%d).") %
                                 elementType % 0 % 8)
                                    .str()));
}

void throwMessageTooLong(std::uint64_t length) {
  QX_THROW(ApiLengthException((boost::format("Received a message containing %1% bytes of data. Currently reception "
                                             "of messages longer than %2% bytes is not supported.") %
                               length % kLongestMessage)
                                  .str()));
}

void throwPathTooLong(const std::string& path) {
  QX_THROW(ApiLengthException(
      (boost::format("The node path '%1$.50s...' is too long (%2% bytes, max allowed is %3% bytes)") % path %
       path.size() % 255)
          .str()));
}

void rethrowServerError(const qorvex_capnp::Error::Reader& error) {
  QX_THROW(ApiServerException(static_cast<int>(error.getCode()), std::string(error.getMessage())));
}

void throwUnknownValueMember() { QX_THROW(QXException("Value::Reader contains an unknown union alternative")); }

void throwUnknownResultMember() { QX_THROW(QXException("Result::Reader contains an unknown union alternative")); }

AnnotatedValueReader firstValueOf(const qorvex_capnp::Session::GetValuesResults::Reader& response) {
  if (!response.hasResult() || response.getResult().size() == 0) throwEmptyResponse();
  const auto entry = response.getResult()[0];
  switch (entry.which()) {
    case qorvex_capnp::Result<qorvex_capnp::AnnotatedValue, qorvex_capnp::Error>::OK: return entry.getOk();
    case qorvex_capnp::Result<qorvex_capnp::AnnotatedValue, qorvex_capnp::Error>::ERR:
      rethrowServerError(entry.getErr());
  }
  throwUnknownResultMember();
}

TimedDouble readTimedDouble(const AnnotatedValueReader& value) {
  const Value::Reader member = expectMember(value, Value::DOUBLE, "double");
  return {timestampOf(value), member.getDouble()};
}

TimedInt64 readTimedInt64(const AnnotatedValueReader& value) {
  const Value::Reader member = expectMember(value, Value::INT64, "int64_t");
  return {timestampOf(value), member.getInt64()};
}

std::complex<double> readComplex(const AnnotatedValueReader& value) {
  const auto complex = expectMember(value, Value::COMPLEX, "class std::complex<double>").getComplex();
  return {complex.getReal(), complex.getImag()};
}

std::vector<std::uint8_t> readByteArray(const AnnotatedValueReader& value) {
  const capnp::Text::Reader text =
      expectMember(value, Value::STRING, "class std::vector<unsigned char,class std::allocator<unsigned char> >")
          .getString();
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

TimedDouble toTimedDouble(GetValuesResponse response) { return readTimedDouble(firstValueOf(response)); }
TimedInt64 toTimedInt64(GetValuesResponse response) { return readTimedInt64(firstValueOf(response)); }
std::complex<double> toComplexValue(GetValuesResponse response) { return readComplex(firstValueOf(response)); }
std::vector<std::uint8_t> toByteArray(GetValuesResponse response) { return readByteArray(firstValueOf(response)); }

std::vector<std::string> toPathList(const qorvex_capnp::Session::ListNodesResults::Reader& response) {
  if (!response.hasPaths()) throwEmptyResponse();
  std::vector<std::string> paths;
  paths.reserve(response.getPaths().size());
  for (capnp::Text::Reader path : response.getPaths()) paths.emplace_back(path.cStr());
  return paths;
}

std::string toNodePropsJson(const qorvex_capnp::Session::ListNodesJsonResults::Reader& response) {
  if (!response.hasNodeProps()) throwEmptyResponse();
  return std::string(response.getNodeProps().cStr());
}

void checkSetResult(const qorvex_capnp::Result<qorvex_capnp::Void, qorvex_capnp::Error>::Reader& result, bool present) {
  if (!present) throwEmptyResponse();
  if (result.which() == qorvex_capnp::Result<qorvex_capnp::Void, qorvex_capnp::Error>::ERR && result.hasErr())
    rethrowServerError(result.getErr());
}

}  // namespace qorvex
