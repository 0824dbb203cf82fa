#pragma once
// Moving device settings between the data server and a settings document:
// reading a device's settings nodes and writing them into its entry, and
// applying an entry to a device.
#include "device/types/device_type.hpp"
#include "qxInterface/qxCore/nodes/core_node_tree.hpp"
#include "qxInterface/qxCore/settings/settings_document.hpp"
#include "qxInterface/qxCore/settings/settings_values.hpp"

#include <complex>
#include <cstddef>
#include <string>
#include <vector>

namespace qorvex {

class ClientSession;

// Syncs, then reads every settings node below the device into `tree`,
// replacing entries already there: a read always gives current values.
void getDeviceSettings(ClientSession& session, CoreNodeTree& tree, const std::string& device);

// deviceType, deviceSerial and the options of the device.
void writeDeviceAttributes(SettingsTree& entry, const DeviceType& type, const std::string& device);

// Writes every node of `tree` that belongs to the device below "nodes".
// Vectors whose transfer failed are left out; their node paths are returned.
std::vector<std::string> writeDeviceNodes(SettingsTree& entry, const CoreNodeTree& tree, const std::string& device);

// One value to set, parsed before anything is written.
struct SettingsApplyStep {
  enum class Kind { scalar, complex, vector };
  std::string path;  // as listed by the data server
  Kind kind = Kind::scalar;
  double scalar = 0;
  std::complex<double> complex;
  ParsedVector vector;
};

// The values of an entry for the listed paths, in list order. Listed paths
// without an element are logged; a malformed value throws QXException naming
// its path, so a load fails before its first write. A plain value that is no
// number is left out and its path added to `notNumbers` (when given): the
// file cannot tell a string node, whose text is never loaded, from a numeric
// node holding text.
std::vector<SettingsApplyStep> planDeviceSettings(const SettingsTree& entry, const std::vector<std::string>& listed,
                                                  const std::string& device,
                                                  std::vector<std::string>* notNumbers = nullptr);

// Of `paths`, those whose node the server's listing gives a numeric type
// (its "Type" neither "String" nor missing), in the order given.
std::vector<std::string> numericNodes(const std::string& listingJson, const std::vector<std::string>& paths);

// Puts each external reference's DEMODSELECT before its ENABLE (letter case
// ignored, as the data server's listing and the client's may differ).
void orderExtRefSettings(std::vector<std::string>& listed);

// Whole-path, case-insensitive expression of the automatic functions that a
// load switches off first.
std::string automaticFunctionExpression(const DeviceType& type);

// Checks the entry against the device (warnings only), lists the device's
// settings, parses the whole entry, switches the automatic functions off and
// sets every value. Returns the paths whose values the server refused, then
// those of numeric nodes whose value in the file is no number.
std::vector<std::string> applyDeviceSettings(ClientSession& session, const SettingsTree& entry, const std::string& device);

}  // namespace qorvex
