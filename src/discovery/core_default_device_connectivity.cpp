#include "discovery/core_default_device_connectivity.hpp"

#include "discovery/device_properties_json.hpp"
#include "discovery/local_addresses.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/ascii_case.hpp"

#include <qorvex/result_codes.h>

#include <algorithm>
#include <map>

namespace qorvex {

namespace {

constexpr std::uint16_t kServerPort = 8004;
constexpr std::uint16_t kTolmServerPort = 8005;
const std::vector<std::uint16_t> kDiscoveryPorts = {8019, 8017, 8018};

int interfacePriority(DeviceInterfaceSet code) {
  switch (code) {
    case device_interface::pcie: return 0;
    case device_interface::usb: return 1;
    case device_interface::gbe1: return 2;
    case device_interface::none: return 3;
    default: return 4;
  }
}

int addressRank(const std::string& address) {
  if (address == "127.0.0.1") return 1;
  if (address.empty()) return 200;
  return 255;
}

int bestInterfacePriority(const DiscoveredDevice& d) {
  int best = 3;
  for (const auto code : d.interfaces) best = std::min(best, interfacePriority(code));
  return best;
}

bool preferCandidate(const DiscoveredDevice& a, const DiscoveredDevice& b) {
  if (a.connectedServerUid.empty() != b.connectedServerUid.empty()) return !a.connectedServerUid.empty();
  const bool aConnected = a.connected != device_interface::none;
  const bool bConnected = b.connected != device_interface::none;
  if (aConnected != bConnected) return !aConnected;
  if (!aConnected) return addressRank(a.address) < addressRank(b.address);
  return bestInterfacePriority(a) < bestInterfacePriority(b);
}

bool isDataServer(const DiscoveredServer& s) { return asciiEqualIgnoringCase(s.type, "dataserver"); }

const DiscoveredServer* serverWithUid(const std::vector<DiscoveredServer>& servers, const std::string& uid) {
  for (const auto& s : servers)
    if (s.uid == uid) return &s;
  return nullptr;
}

// Pell devices are reached over several servers; their interfaces are the
// union of what every server reports, one per priority.
std::vector<std::string> collectInterfaces(const std::string& serial, const std::vector<DiscoveredServer>& servers) {
  std::map<int, DeviceInterfaceSet> byPriority;
  for (const auto& s : servers)
    for (const auto& d : s.devices)
      if (d.serial == serial)
        for (const auto code : d.interfaces) byPriority.emplace(interfacePriority(code), code);
  std::vector<std::string> names;
  for (const auto& [priority, code] : byPriority) names.push_back(deviceInterfacesToString(code));
  return names;
}

std::vector<std::string> splitOptions(const std::string& text) {
  const auto first = text.find_first_not_of('\n');
  if (first == std::string::npos) return {""};
  const auto last = text.find_last_not_of('\n');
  const std::string trimmed = text.substr(first, last - first + 1);
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t lf; (lf = trimmed.find('\n', start)) != std::string::npos; start = lf + 1)
    out.push_back(trimmed.substr(start, lf - start));
  out.push_back(trimmed.substr(start));
  return out;
}

void fillFromDiscovery(DeviceAddress& a, const DiscoveredDevice& entry, const std::vector<DiscoveredServer>& servers) {
  a.flags = address_flags::family | address_flags::host | address_flags::discovered;
  // A port the server announced is where it listens: the family's default
  // port would miss a server on any other.
  if (entry.serverPort != 0) {
    a.flags |= address_flags::port;
    a.port = entry.serverPort;
  }
  a.type = entry.type;
  a.family = toDeviceFamily(entry.type);
  a.host = entry.address;
  a.interfaces.clear();
  if (a.family == DeviceFamily::Pell) {
    a.interfaces = collectInterfaces(entry.serial, servers);
  } else {
    for (const auto code : entry.interfaces) a.interfaces.push_back(deviceInterfacesToString(code));
  }
  a.connected = entry.connected == device_interface::none ? "" : deviceInterfacesToString(entry.connected);
  a.available = entry.available;
  a.owner = entry.owner;
  a.status = entry.status;
  a.statusflags = static_cast<std::uint32_t>(entry.statusFlags);
  a.options = splitOptions(entry.options);
  for (const auto& s : servers) {
    if (!s.uid.empty() && s.uid == entry.connectedServerUid) {
      a.serverversion = s.serverVersion;
      a.minclientrev = static_cast<std::uint32_t>(s.minClientRev);
    }
  }
  a.firmwarerev = static_cast<std::uint32_t>(entry.firmwareRev);
  a.minserverrev = static_cast<std::uint32_t>(entry.minServRev);
}

std::vector<std::string> defaultInterfaces(const DeviceAddress& a) {
  if (a.has(address_flags::discovered)) return a.interfaces;
  if (!a.has(address_flags::family)) return {};
  switch (a.family) {
    case DeviceFamily::Tolm: return {"USB"};
    case DeviceFamily::Pell: return {"PCIe"};
    case DeviceFamily::BriskACC: return {"1GbE"};
    case DeviceFamily::Varn:
    case DeviceFamily::Corvan:
    case DeviceFamily::Brisk:
    case DeviceFamily::Syncor:
    case DeviceFamily::Dunel: return {"USB", "1GbE"};
    default: return {};
  }
}

std::uint16_t announcedPort(const DiscoveredServer& server) { return server.portAnnounced ? server.port : 0; }

// The candidates through which `find` may reach the device `deviceId`.
std::vector<DiscoveredDevice> candidatesFor(const std::string& deviceId, const std::vector<DiscoveredServer>& servers) {
  std::vector<DiscoveredDevice> candidates;
  bool connectedFound = false;
  for (const auto& server : servers) {
    if (connectedFound) break;
    if (!isDataServer(server)) continue;
    for (const auto& entry : server.devices) {
      if (!asciiEqualIgnoringCase(entry.serial, deviceId)) continue;
      const DiscoveredServer* connected =
          entry.connectedServerUid.empty() ? nullptr : serverWithUid(servers, entry.connectedServerUid);
      if (connected != nullptr) {
        candidates.clear();
        connectedFound = true;
      } else if (connectedFound) {
        continue;
      }
      const DiscoveredServer& through = connected != nullptr ? *connected : server;
      for (const auto& address : through.addresses) {
        candidates.push_back(entry);
        candidates.back().address = address;
        candidates.back().serverPort = announcedPort(through);
      }
    }
  }
  return candidates;
}

}  // namespace

CoreDefaultDeviceConnectivity::CoreDefaultDeviceConnectivity()
    : discovery_(local_address_kind::all, kDiscoveryPorts, 1) {}

std::string CoreDefaultDeviceConnectivity::find(const std::string& deviceAddress) {
  DeviceAddress address = parseDeviceAddress(deviceAddress);
  std::string id;
  if (address.has(address_flags::serial)) {
    id = "DEV" + std::to_string(address.serial);
  } else if (address.has(address_flags::host)) {
    id = asciiUpperCopy(address.host);
  } else {
    QX_THROW(QXAPIException("Device id couldn't be determined (neither serial nor hostname detected).",
                            QX_ERROR_DEVICE_NOT_FOUND));
  }
  if (!address.has(address_flags::host)) {
    try {
      discovery_.discoverDevice(id, MulticastDiscovery::kListeningMs);
      auto candidates = candidatesFor(id, discovery_.servers());
      if (candidates.empty()) {
        // The id is still returned, as callers expect; the log says why a
        // connection to it may fail.
        QX_LOG(warning) << "No device answered discovery for " << id << "; the id is returned as given. Check that "
                        << "the device is switched on and reachable on this network, or give its host and port "
                        << "(\"myhost:8004\").";
      } else {
        std::stable_sort(candidates.begin(), candidates.end(), preferCandidate);
        DeviceAddress discovered = address;
        fillFromDiscovery(discovered, candidates.front(), discovery_.servers());
        address = std::move(discovered);
      }
    } catch (const std::exception& e) {
      QX_LOG(warning) << "Discovery failed. Will fall back to access device by name resolution. " << e.what();
    }
  }
  storeProperties(id, address);
  return id;
}

std::vector<std::string> CoreDefaultDeviceConnectivity::findAll() {
  discovery_.discoverAll();
  const auto& servers = discovery_.servers();
  std::vector<DiscoveredDevice> candidates;
  for (const auto& server : servers) {
    if (!isDataServer(server)) continue;
    for (const auto& entry : server.devices) {
      // Ids are kept upper-cased, the form in which get looks them up.
      const std::string id = asciiUpperCopy(entry.serial);
      auto c = std::find_if(candidates.begin(), candidates.end(), [&](const auto& d) { return d.serial == id; });
      if (c == candidates.end()) {
        candidates.push_back(entry);
        candidates.back().serial = id;
        candidates.back().serverPort = announcedPort(server);
        c = candidates.end() - 1;
      }
      if (!entry.connectedServerUid.empty()) {
        const DiscoveredServer* connected = serverWithUid(servers, entry.connectedServerUid);
        if (connected != nullptr && !connected->addresses.empty()) {
          c->address = connected->addresses.front();
          c->serverPort = announcedPort(*connected);
        }
      }
    }
  }
  std::vector<std::string> ids;
  for (const auto& c : candidates) {
    DeviceAddress address;
    fillFromDiscovery(address, c, servers);
    storeProperties(c.serial, address);
    ids.push_back(c.serial);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

void CoreDefaultDeviceConnectivity::storeProperties(const std::string& deviceId, const DeviceAddress& a) {
  const bool byFamily = a.has(address_flags::family);
  DeviceProperties p;
  p.deviceid = deviceId;
  if (a.has(address_flags::host)) {
    p.serveraddress = a.host;
  } else if (byFamily && a.family == DeviceFamily::Pell) {
    p.serveraddress = "pell-dev" + std::to_string(a.serial);
  } else {
    p.serveraddress = "127.0.0.1";
  }
  if (a.has(address_flags::port)) {
    p.serverport = a.port;
  } else {
    p.serverport = byFamily && a.family == DeviceFamily::Tolm ? kTolmServerPort : kServerPort;
  }
  p.apilevel = byFamily && a.family == DeviceFamily::Tolm ? 1 : 6;
  p.interfaces = defaultInterfaces(a);
  if (a.has(address_flags::discovered)) {
    p.serverversion = a.serverversion;
    p.minclientrev = a.minclientrev;
    p.discoverable = true;
    p.devicetype = a.type;
    p.connected = a.connected;
    p.available = a.available;
    p.owner = a.owner;
    p.status = a.status;
    p.statusflags = a.statusflags;
    p.options = a.options;
    p.firmwarerev = a.firmwarerev;
    p.minserverrev = a.minserverrev;
  }
  devices_[deviceId] = std::move(p);
}

DeviceProperties CoreDefaultDeviceConnectivity::get(const std::string& deviceId) const {
  const auto it = devices_.find(asciiUpperCopy(deviceId));
  if (it == devices_.end()) QX_THROW(QXAPIException("Device not found.", QX_ERROR_DEVICE_NOT_FOUND));
  return it->second;
}

std::string CoreDefaultDeviceConnectivity::getJson(const std::string& deviceId) const {
  return devicePropertiesToJson(get(deviceId));
}

std::int64_t CoreDefaultDeviceConnectivity::getPropInteger(const std::string& deviceId,
                                                           const std::string& name) const {
  const DeviceProperties p = get(deviceId);
  if (name == "timestamp") return static_cast<std::int64_t>(p.timestamp);
  if (name == "serverport") return p.serverport;
  if (name == "apilevel") return p.apilevel;
  if (name == "discoverable") return p.discoverable ? 1 : 0;
  if (name == "available") return p.available ? 1 : 0;
  if (name == "statusflags") return p.statusflags;
  if (name == "minclientrev") return p.minclientrev;
  if (name == "firmwarerev") return p.firmwarerev;
  if (name == "minserverrev") return p.minserverrev;
  QX_THROW(QXAPIException("Property '" + name + "' of type Integer not found.", QX_ERROR_COMMAND));
}

std::string CoreDefaultDeviceConnectivity::getPropString(const std::string& deviceId, const std::string& name) const {
  const DeviceProperties p = get(deviceId);
  const auto joined = [](const std::vector<std::string>& texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i > 0 ? "\n" : "") + texts[i];
    return out;
  };
  if (name == "deviceid") return p.deviceid;
  if (name == "devicetype") return p.devicetype;
  if (name == "serveraddress") return p.serveraddress;
  if (name == "interfaces") return joined(p.interfaces);
  if (name == "connected") return p.connected;
  if (name == "owner") return p.owner;
  if (name == "status") return p.status;
  if (name == "options") return joined(p.options);
  if (name == "serverversion") return p.serverversion;
  QX_THROW(QXAPIException("Property '" + name + "' of type String not found.", QX_ERROR_COMMAND));
}

}  // namespace qorvex
