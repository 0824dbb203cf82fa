#pragma once
// The 256-byte banners with which kernels and the orchestrator open a
// connection, and the reader limits of the two kinds of connection.
#include <capnp/message.h>

#include <string>

namespace qorvex {

constexpr std::size_t kBannerLength = 256;
// How every banner begins: a peer that greets otherwise speaks another protocol.
constexpr const char* kBannerStart = "{\"kind\": \"";

const std::string& kernelBanner();
const std::string& orchestratorBanner();

capnp::ReaderOptions kernelReaderOptions();
capnp::ReaderOptions orchestratorReaderOptions();

}  // namespace qorvex
