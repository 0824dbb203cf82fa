#include "tracing/resource.hpp"

namespace qorvex::tracing {

Resource Resource::create(const Attributes& attributes, std::string schemaUrl) {
  Resource resource{attributes, std::move(schemaUrl)};
  resource.attributes.set("telemetry.sdk.language", std::string("cpp"));
  resource.attributes.set("telemetry.sdk.name", std::string(kSdkName));
  resource.attributes.set("telemetry.sdk.version", std::string(kSdkVersion));
  if (!resource.attributes.find("service.name"))
    resource.attributes.set("service.name", std::string("unknown_service"));
  return resource;
}

}  // namespace qorvex::tracing
