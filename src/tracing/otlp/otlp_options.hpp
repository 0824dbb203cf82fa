#pragma once
// Settings of the OTLP/gRPC exporter: the endpoint given by the caller, the
// rest from the standard environment variables (the _TRACES_ forms win).
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace qorvex::tracing::otlp {

struct OtlpOptions {
  std::string endpoint;
  bool useTls = false;
  std::string caCertificatePem;  // with useTls; empty means the system roots
  std::chrono::milliseconds timeout{10000};
  std::multimap<std::string, std::string> headers;
};

// "host:port"; a host holding ":" that is not bracketed yet is bracketed, so
// that an IPv6 address stays parseable.
std::string formatEndpoint(std::string_view host, std::uint16_t port);

// OTEL_EXPORTER_OTLP[_TRACES]_{CERTIFICATE,TIMEOUT,HEADERS}.
OtlpOptions optionsFromEnvironment(std::string endpoint);

// Parses "k1=v1,k2=v2" with %-escapes; malformed items are skipped.
std::multimap<std::string, std::string> parseHeaders(std::string_view text);

// Milliseconds; a number optionally followed by "ms", "s" or "m".
bool parseTimeout(std::string_view text, std::chrono::milliseconds& timeout);

}  // namespace qorvex::tracing::otlp
