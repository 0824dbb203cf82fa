#include "discovery/discovery_message.hpp"

#include "discovery/json_members.hpp"
#include "logging/logger.hpp"
#include "utils/text/ascii_case.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace qorvex {

namespace {

using detail::integerMember;
using detail::textMember;

constexpr std::size_t kMaxDepth = 32;

struct KindText {
  DiscoveryMessageKind kind;
  const char* text;
};
constexpr KindText kKindTexts[] = {
    {DiscoveryMessageKind::request, "qx-discovery-request"},
    {DiscoveryMessageKind::answer, "qx-discovery-answer"},
    {DiscoveryMessageKind::identify, "qx-discovery-identify"},
};

boost::json::array textArray(const std::vector<std::string>& texts) {
  boost::json::array a;
  for (const auto& t : texts)
    if (!t.empty()) a.emplace_back(t);
  return a;
}

// A raw line feed inside a string would make the text illegal JSON; some
// servers send them, so every quoted run gets them escaped first.
std::string escapeLineFeedsInStrings(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted && c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

boost::json::object parseObject(const std::string& text) {
  boost::json::parse_options options;
  options.max_depth = kMaxDepth;
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(escapeLineFeedsInStrings(text), ec, {}, options);
  if (ec) throw DiscoveryParseError(ec.message());
  if (!v.is_object()) throw DiscoveryParseError("not an object");
  return std::move(v.get_object());
}

DiscoveredDevice readDevice(const boost::json::object& o) {
  DiscoveredDevice d;
  d.serial = textMember(o, "serial");
  d.type = textMember(o, "type");
  d.address = textMember(o, "address");
  if (const auto* list = o.if_contains("interfaces"); list != nullptr && list->is_array()) {
    for (const auto& e : list->get_array()) {
      const DeviceInterfaceSet code = parseDeviceInterfaces(e.is_string() ? std::string(e.get_string()) : "");
      if (code != device_interface::none) d.interfaces.insert(code);
    }
  }
  d.connected = parseDeviceInterfaces(textMember(o, "connected"));
  d.connectedServerUid = textMember(o, "connectedServerUid");
  d.available = detail::availableMember(o, "available");
  d.owner = textMember(o, "owner");
  if (asciiEqualIgnoringCase(d.owner, "none")) d.owner.clear();
  d.status = textMember(o, "status");
  if (d.status == "free") d.status = "Available";
  d.statusFlags = integerMember<std::int32_t>(o, "statusFlags", 0);
  d.options = textMember(o, "options");
  d.firmwareRev = integerMember<std::int32_t>(o, "firmwareRev", 0);
  d.minServRev = integerMember<std::int32_t>(o, "minServRev", 0);
  if (d.minServRev == 0) d.minServRev = -1;
  d.qxComVersion = integerMember<std::int32_t>(o, "qxComVersion", 0);
  d.lastRefresh = integerMember<std::int64_t>(o, "lastRefresh", 0);
  return d;
}

// Elements that are no objects are skipped: they carry no entry.
std::vector<DiscoveredDevice> readDevices(const boost::json::object& o) {
  std::vector<DiscoveredDevice> out;
  if (const auto* list = o.if_contains("devices"); list != nullptr && list->is_array())
    for (const auto& e : list->get_array())
      if (e.is_object()) out.push_back(readDevice(e.get_object()));
  return out;
}

DiscoveredServer readServer(const boost::json::object& o) {
  DiscoveredServer s;
  s.uid = textMember(o, "uid");
  s.type = textMember(o, "type");
  if (const auto* list = o.if_contains("addresses"); list != nullptr && list->is_array())
    for (const auto& e : list->get_array()) s.addresses.push_back(e.is_string() ? std::string(e.get_string()) : "");
  s.port = integerMember<std::uint16_t>(o, "port", 0);
  s.apiVersion = integerMember<std::int32_t>(o, "apiVersion", 0);
  s.serverVersion = textMember(o, "serverVersion");
  s.minClientRev = integerMember<std::int32_t>(o, "minClientRev", 0);
  s.devices = readDevices(o);
  return s;
}

void readHeader(const boost::json::object& o, DiscoveryMessage& m) {
  m.kind = discoveryKindFromText(textMember(o, "request"));
  m.version = detail::versionMember(o, "version");
  m.id = textMember(o, "id");
  m.minDiscoveryVersion = detail::versionMember(o, "minDiscoveryVersion");
  m.origin = textMember(o, "origin");
  m.flags = detail::versionMember(o, "flags");
}

}  // namespace

std::string discoveryKindText(DiscoveryMessageKind kind) {
  for (const auto& k : kKindTexts)
    if (k.kind == kind) return k.text;
  return "";
}

DiscoveryMessageKind discoveryKindFromText(const std::string& text) {
  for (const auto& k : kKindTexts)
    if (text == k.text) return k.kind;
  return DiscoveryMessageKind::unknown;
}

std::string writeDiscoveryMessage(const DiscoveryMessage& message) {
  boost::json::object o;
  o["request"] = discoveryKindText(message.kind);
  o["version"] = std::to_string(message.version);
  o["id"] = message.id;
  if (message.minDiscoveryVersion != 0) o["minDiscoveryVersion"] = std::to_string(message.minDiscoveryVersion);
  if ((message.flags & discovery_flags::devices) != 0) o["devices"] = textArray(message.devices);
  if ((message.flags & discovery_flags::servers) != 0) o["servers"] = textArray(message.servers);
  return boost::json::serialize(o);
}

DiscoveryMessage makeDiscoveryRequest(std::string id, std::uint32_t flags, std::vector<std::string> devices,
                                      std::vector<std::string> servers) {
  DiscoveryMessage m;
  m.kind = DiscoveryMessageKind::request;
  m.version = kDiscoveryVersion;
  m.id = std::move(id);
  m.flags = flags;
  m.devices = std::move(devices);
  m.servers = std::move(servers);
  return m;
}

DiscoveryMessage parseDiscoveryMessage(const std::string& text) {
  const boost::json::object o = parseObject(text);
  DiscoveryMessage m;
  readHeader(o, m);
  m.deviceEntries = readDevices(o);
  if (const auto* list = o.if_contains("servers"); list != nullptr && list->is_array())
    for (const auto& e : list->get_array())
      if (e.is_object()) m.serverEntries.push_back(readServer(e.get_object()));
  return m;
}

void readDiscoveryDatagram(const std::string& sourceAddress, const std::string& datagram,
                           const DiscoveryMessage& request, DiscoveryEntries& entries) {
  DiscoveryMessage answer = parseDiscoveryMessage(datagram);
  const std::string origin = answer.origin.empty() ? sourceAddress : answer.origin;
  if (answer.kind != DiscoveryMessageKind::answer) return;
  if (answer.id != request.id) return;
  if (answer.version >= 4) {
    QX_LOG(debug) << "Discovery answer sent by a newer server. Please upgrade client.";
  } else if (answer.version <= 2) {
    QX_LOG(debug) << "Discovery answer sent by an outdated server";
  }
  if ((request.flags & discovery_flags::devices) != 0) {
    for (auto& d : answer.deviceEntries) {
      d.address = origin;
      entries.devices.push_back(std::move(d));
    }
  }
  if ((request.flags & discovery_flags::servers) != 0) {
    for (auto& s : answer.serverEntries) {
      s.portAnnounced = (answer.flags & discovery_flags::serverPorts) != 0 && s.port != 0;
      s.addresses = {origin};
      entries.servers.push_back(std::move(s));
    }
  }
}

}  // namespace qorvex
