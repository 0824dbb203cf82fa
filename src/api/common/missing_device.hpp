#pragma once
// The cause a not-found message names when a path's device is not connected:
// a typo in the device id looks like a missing node otherwise.
#include <string>
#include <vector>

namespace qorvex {

// "No device dev9999 is connected to the server; connected: dev2345, dev3456."
// when the first level of `path` is a device id that none of `topLevel` (the
// server's top-level nodes, "/dev2345" or "dev2345", any case) names; empty
// when the device is there or the path names no device.
std::string missingDeviceCause(const std::string& path, const std::vector<std::string>& topLevel);

}  // namespace qorvex
