#pragma once
// What the orchestrator tells about a kernel, in the library's own terms, and
// the device interface as the orchestrator names it.
#include "device/types/device_interface.hpp"
#include "qorvex/orchestrator/orchestrator.capnp.h"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <string>

namespace qorvex {

enum class WireProtocol : std::uint16_t { binmsg = 0, capnp = 1 };

struct KernelDescriptor {
  std::string host;
  std::uint16_t port = 0;
  boost::uuids::uuid uid{};
  WireProtocol protocol = WireProtocol::binmsg;
  std::uint16_t sessionProtocolVersion = 0;
};

KernelDescriptor fromCapnp(const qorvex_capnp::KernelDescriptor::Reader& reader);
qorvex_capnp::DeviceInterface toCapnpDeviceInterface(DeviceInterfaceSet interfaces);

}  // namespace qorvex
