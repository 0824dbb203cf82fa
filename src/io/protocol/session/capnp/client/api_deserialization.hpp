#pragma once
// Reading the answers of a kernel's Session: strict typed reads of one value,
// the lists and texts of listings, the outcome of a set or subscribe, and the
// failures that all of them raise.
#include "io/protocol/session/client-async/stream_value.hpp"
#include "qorvex/session/session_protocol.capnp.h"

#include <capnp/capability.h>

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex {

using GetValuesResponse = capnp::Response<qorvex_capnp::Session::GetValuesResults>;

struct TimedDouble {
  std::uint64_t timestamp = 0;
  double value = 0;
};
struct TimedInt64 {
  std::uint64_t timestamp = 0;
  std::int64_t value = 0;
};

[[noreturn]] void throwEmptyResponse();
[[noreturn]] void throwUnexpectedType(const std::string& path, const char* wanted, const char* received);
[[noreturn]] void throwInvalidElementType(unsigned elementType);
[[noreturn]] void throwMessageTooLong(std::uint64_t length);
[[noreturn]] void throwPathTooLong(const std::string& path);
[[noreturn]] void rethrowServerError(const qorvex_capnp::Error::Reader& error);
[[noreturn]] void throwUnknownValueMember();
[[noreturn]] void throwUnknownResultMember();

// The value of the first entry of a getValues answer; an `err` entry throws
// the server's error.
AnnotatedValueReader firstValueOf(const qorvex_capnp::Session::GetValuesResults::Reader& response);

// Strict reads: each accepts exactly one Value member.
TimedDouble readTimedDouble(const AnnotatedValueReader& value);
TimedInt64 readTimedInt64(const AnnotatedValueReader& value);
std::complex<double> readComplex(const AnnotatedValueReader& value);
std::vector<std::uint8_t> readByteArray(const AnnotatedValueReader& value);

TimedDouble toTimedDouble(GetValuesResponse response);
TimedInt64 toTimedInt64(GetValuesResponse response);
std::complex<double> toComplexValue(GetValuesResponse response);
std::vector<std::uint8_t> toByteArray(GetValuesResponse response);

std::vector<std::string> toPathList(const qorvex_capnp::Session::ListNodesResults::Reader& response);
std::string toNodePropsJson(const qorvex_capnp::Session::ListNodesJsonResults::Reader& response);
// Nothing, or the server's error thrown; an `err` without an Error is success.
void checkSetResult(const qorvex_capnp::Result<qorvex_capnp::Void, qorvex_capnp::Error>::Reader& result, bool present);

}  // namespace qorvex
