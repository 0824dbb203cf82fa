#include "io/protocol/capnp/common/banners.hpp"

namespace qorvex {

namespace {
std::string makeBanner(const std::string& json) {
  std::string banner(kBannerLength, ' ');
  banner.replace(0, json.size() + 1, json + "\n");
  return banner;
}
}  // namespace

const std::string& kernelBanner() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& banner = *new std::string(makeBanner(R"({"kind": "zol", "protocol": "capnp"})"));
  return banner;
}

const std::string& orchestratorBanner() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& banner = *new std::string(makeBanner(R"({"kind": "orchestrator", "protocol": "capnp"})"));
  return banner;
}

capnp::ReaderOptions kernelReaderOptions() {
  capnp::ReaderOptions options;
  options.traversalLimitInWords = 125000000;
  options.nestingLimit = 64;
  return options;
}

capnp::ReaderOptions orchestratorReaderOptions() {
  capnp::ReaderOptions options;
  options.traversalLimitInWords = 8388608;
  options.nestingLimit = 64;
  return options;
}

}  // namespace qorvex
