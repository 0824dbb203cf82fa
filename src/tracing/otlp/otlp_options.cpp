#include "tracing/otlp/otlp_options.hpp"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "logging/logger.hpp"
#include "utils/environment/numeric_environment.hpp"
#include "utils/text/ascii_case.hpp"

namespace qorvex::tracing::otlp {

namespace {

// The traces form of a setting wins when it is set.
const char* chosenVariable(const char* tracesName, const char* genericName) {
  if (const char* v = std::getenv(tracesName); v && *v) return tracesName;
  return genericName;
}

const char* environment(const char* tracesName, const char* genericName) {
  const char* v = std::getenv(chosenVariable(tracesName, genericName));
  return v && *v ? v : nullptr;
}

std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

std::string percentDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

std::string formatEndpoint(std::string_view host, std::uint16_t port) {
  std::string text;
  if (host.find(':') != std::string_view::npos && !(host.size() >= 2 && host.front() == '[' && host.back() == ']'))
    text.append("[").append(host).append("]");
  else
    text.append(host);
  return text + ":" + std::to_string(port);
}

std::multimap<std::string, std::string> parseHeaders(std::string_view text) {
  std::multimap<std::string, std::string> headers;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    auto key = trim(percentDecode(item.substr(0, eq)));
    if (key.empty()) continue;
    asciiLowerInPlace(key);
    headers.emplace(std::move(key), trim(percentDecode(item.substr(eq + 1))));
  }
  return headers;
}

namespace {

constexpr NumericUnit kTimeoutUnits[] = {{"ms", 1}, {"s", 1000}, {"m", 60000}};

NumericSetting timeoutSetting(const char* variable, std::chrono::milliseconds fallback) {
  return {variable, 0, 1000000000000, static_cast<std::uint64_t>(fallback.count()), "ms", kTimeoutUnits};
}

}  // namespace

bool parseTimeout(std::string_view text, std::chrono::milliseconds& timeout) {
  const std::optional<std::uint64_t> ms = parseNumericSetting(text, timeoutSetting("", timeout));
  if (!ms) return false;
  timeout = std::chrono::milliseconds(static_cast<std::int64_t>(*ms));
  return true;
}

OtlpOptions optionsFromEnvironment(std::string endpoint) {
  OtlpOptions options;
  options.endpoint = std::move(endpoint);
  if (const char* path = environment("OTEL_EXPORTER_OTLP_TRACES_CERTIFICATE", "OTEL_EXPORTER_OTLP_CERTIFICATE")) {
    std::ifstream file(path);
    std::stringstream pem;
    pem << file.rdbuf();
    if (!file)
      QX_LOG(warning) << "Tracing: cannot read the CA file " << path << "; using the system's roots.";
    options.useTls = true;
    options.caCertificatePem = pem.str();
  }
  const char* timeoutVariable = chosenVariable("OTEL_EXPORTER_OTLP_TRACES_TIMEOUT", "OTEL_EXPORTER_OTLP_TIMEOUT");
  options.timeout =
      std::chrono::milliseconds(static_cast<std::int64_t>(readNumericSetting(timeoutSetting(timeoutVariable, options.timeout))));
  if (const char* h = environment("OTEL_EXPORTER_OTLP_TRACES_HEADERS", "OTEL_EXPORTER_OTLP_HEADERS"))
    options.headers = parseHeaders(h);
  return options;
}

}  // namespace qorvex::tracing::otlp
