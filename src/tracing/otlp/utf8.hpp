#pragma once
// Protobuf strings must be UTF-8: one invalid string makes a collector
// reject the whole request, so each ill-formed sequence becomes U+FFFD.
#include <string>
#include <string_view>

namespace qorvex::tracing::otlp {

std::string toValidUtf8(std::string_view text);

}  // namespace qorvex::tracing::otlp
