@0x9c2e0a9bb9b48f32;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("qorvex_capnp");

using import "/qorvex/common/result.capnp".Result;

struct DeviceIdentifier @0xad910ed0a4f023e7 {
  deviceId @0 :Text;
}

enum DeviceInterface @0xb2cb5725fb3efecc {
  none @0;
  usb @1;
  ip @2;
  pcie @3;
  unknown @4;
}

struct DeviceConnectionSettings @0x9e93174950a60922 {
  interface @0 :DeviceInterface;
  disableKernelAutoLaunch @1 :Bool;
}

enum ClientWireProtocol @0xe1f874dc54525678 {
  binmsg @0;
  capnp @1;
}

struct KernelDescriptor @0xb16d65575faa88ac {
  host @0 :Text;
  port @1 :UInt16;
  protocol @2 :ClientWireProtocol;
  sessionProtocolVersion @3 :UInt16;
  uid @4 :Data;
}

interface Orchestrator @0xc4f8eb57ff6a6601 {
  enum ErrorCode @0xfbae13420614145a {
    ok @0;
    unknown @1;
    kernelNotFound @2;
    illegalDeviceIdentifier @3;
    deviceNotFound @4;
    kernelLaunchFailure @5;
    firmwareUpdateRequired @6;
    interfaceMismatch @7;
  }

  struct Error @0x8e3d8f0587488365 {
    code @0 :ErrorCode;
    message @1 :Text;
  }

  getKernelInfo @0 (device :DeviceIdentifier, devConnSettings :DeviceConnectionSettings)
      -> (result :Result(KernelDescriptor, Error));
  getSelfKernelInfo @1 () -> (result :Result(KernelDescriptor, Error));
  getTavKernelInfo @2 () -> (result :Result(KernelDescriptor, Error));
}
