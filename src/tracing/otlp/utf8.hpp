#pragma once
// Protobuf strings must be UTF-8: one invalid string makes a collector
// reject the whole request, so each ill-formed sequence becomes U+FFFD.
#include "utils/text/utf8_text.hpp"

namespace qorvex::tracing::otlp {

using ::qorvex::toValidUtf8;

}  // namespace qorvex::tracing::otlp
