#pragma once
// The resource of a provider: the attributes that describe who emits spans.
#include <string>

#include "tracing/attributes.hpp"

namespace qorvex::tracing {

struct Resource {
  Attributes attributes;
  std::string schemaUrl;

  // The given attributes plus the SDK's own ("telemetry.sdk.*") and, when
  // the caller gave none, "service.name" "unknown_service".
  static Resource create(const Attributes& attributes, std::string schemaUrl = {});
};

inline constexpr const char* kSdkName = "qorvex";
inline constexpr const char* kSdkVersion = "1.0.0";

}  // namespace qorvex::tracing
