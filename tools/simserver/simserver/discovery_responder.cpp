#include "simserver/discovery_responder.hpp"

#include <boost/asio.hpp>
#include <boost/json.hpp>

#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qorvex::simserver {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

constexpr std::size_t kDatagramBytes = 65507;
constexpr const char* kGroup = "239.253.1.1";
constexpr const char* kServerVersionMark = "@SERVERVERSION@";
// Replaced by the request's id in raw answers.
constexpr const char* kIdMark = "@ID@";

const std::pair<const char*, ResponderFault> kFaultNames[] = {
    {"none", ResponderFault::none},
    {"not-json", ResponderFault::notJson},
    {"no-brace", ResponderFault::noBrace},
    {"junk-first", ResponderFault::junkFirst},
    {"oversize", ResponderFault::oversize},
    {"other-id", ResponderFault::otherId},
    {"other-kind", ResponderFault::otherKind},
    {"version-2", ResponderFault::version2},
    {"version-4", ResponderFault::version4},
    {"version-number", ResponderFault::versionNumber},
    {"raw-line-feed", ResponderFault::rawLineFeed},
    {"non-object-elements", ResponderFault::nonObjectElements},
    {"deep-nesting", ResponderFault::deepNesting},
    {"invalid-utf8", ResponderFault::invalidUtf8},
    {"numbers-out-of-range", ResponderFault::numbersOutOfRange},
    {"late", ResponderFault::late},
    {"flood", ResponderFault::flood},
};

boost::json::object deviceObject(const ResponderDevice& d, const std::string& address, ResponderFault fault) {
  boost::json::object o;
  o["serial"] = d.serial;
  o["type"] = d.type;
  o["address"] = address;
  boost::json::array interfaces;
  for (const auto& i : d.interfaces) interfaces.emplace_back(i);
  o["interfaces"] = std::move(interfaces);
  o["connected"] = d.connected.empty() ? "none" : d.connected;
  o["connectedServerUid"] = d.connectedServerUid;
  o["available"] = d.available;
  o["owner"] = d.owner;
  o["status"] = d.status;
  o["statusFlags"] = 0;
  o["options"] = d.options;
  if (fault == ResponderFault::numbersOutOfRange) {
    o["firmwareRev"] = "99999999999";
    o["minServRev"] = static_cast<std::int64_t>(1) << 40;
  } else {
    o["firmwareRev"] = d.firmwareRev;
    o["minServRev"] = d.minServRev;
  }
  o["qxComVersion"] = 1;
  o["lastRefresh"] = 0;
  return o;
}

// Devices carry the address the server is reached at.
boost::json::object serverObject(const ResponderServer& s, const std::vector<ResponderDevice>& devices,
                                 const std::string& origin, ResponderFault fault) {
  const std::string address = !origin.empty() ? origin : s.addresses.empty() ? "" : s.addresses.front();
  boost::json::object o;
  o["uid"] = s.uid;
  o["type"] = s.type;
  boost::json::array addresses;
  for (const auto& a : s.addresses) addresses.emplace_back(a);
  o["addresses"] = std::move(addresses);
  if (fault == ResponderFault::numbersOutOfRange) {
    o["port"] = 70000;
  } else {
    o["port"] = s.port;
  }
  o["apiVersion"] = s.apiVersion;
  const bool markVersion = fault == ResponderFault::rawLineFeed || fault == ResponderFault::invalidUtf8;
  o["serverVersion"] = markVersion ? kServerVersionMark : s.serverVersion;
  o["minClientRev"] = s.minClientRev;
  boost::json::array list;
  if (fault == ResponderFault::nonObjectElements) {
    list.emplace_back(1);
    list.emplace_back("dev0");
    list.emplace_back(nullptr);
  }
  for (const auto& d : devices)
    if (d.serverUid == s.uid) list.emplace_back(deviceObject(d, address, fault));
  o["devices"] = std::move(list);
  return o;
}

std::string answerText(const ResponderOptions& options, const std::string& requestId, ResponderFault fault) {
  boost::json::object o;
  o["request"] = fault == ResponderFault::otherKind ? "qx-discovery-request" : "qx-discovery-answer";
  if (fault == ResponderFault::versionNumber) {
    o["version"] = 3;
  } else {
    o["version"] = fault == ResponderFault::version2 ? "2" : fault == ResponderFault::version4 ? "4" : "3";
  }
  o["id"] = fault == ResponderFault::otherId ? requestId + "-other" : requestId;
  if (!options.origin.empty()) o["origin"] = options.origin;
  // Server list (2) whose ports are the ones to connect to (8).
  o["flags"] = "10";
  boost::json::array servers;
  if (fault == ResponderFault::nonObjectElements) {
    servers.emplace_back(7);
    servers.emplace_back("server");
    servers.emplace_back(boost::json::array{1, 2});
  }
  for (const auto& s : options.servers) servers.emplace_back(serverObject(s, options.devices, options.origin, fault));
  o["servers"] = std::move(servers);
  if (fault == ResponderFault::oversize) o["padding"] = std::string(5000, 'x');
  std::string text = boost::json::serialize(o);
  if (fault == ResponderFault::deepNesting) {
    text.pop_back();
    text += ",\"deep\":" + std::string(40, '[') + std::string(40, ']') + "}";
  }
  const std::string mark = std::string("\"") + kServerVersionMark + "\"";
  const std::string replacement =
      fault == ResponderFault::rawLineFeed ? "\"23.02\nbeta\"" : std::string("\"23.02\xff\xfe\"");
  for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), replacement);
  if (fault == ResponderFault::notJson) text = "{\"request\": \"qx-discovery-answer\", this is no JSON";
  if (fault == ResponderFault::noBrace) text = " " + text;
  return text;
}

std::string requestIdOf(const std::string& text) {
  boost::system::error_code ec;
  const auto v = boost::json::parse(text, ec);
  if (ec || !v.is_object()) return "";
  const auto* id = v.get_object().if_contains("id");
  return id != nullptr && id->is_string() ? std::string(id->get_string()) : "";
}

}  // namespace

ResponderFault responderFaultByName(const std::string& name) {
  for (const auto& [text, fault] : kFaultNames)
    if (name == text) return fault;
  throw std::invalid_argument("unknown discovery fault " + name);
}

std::vector<ResponderDevice> responderDevices(const std::vector<DeviceSpec>& devices, const std::string& serverUid,
                                              bool connectedToIt) {
  std::vector<ResponderDevice> out;
  for (const auto& d : devices) {
    ResponderDevice r;
    r.serverUid = serverUid;
    r.serial = d.id;
    r.type = d.typeName;
    r.options = d.options;
    if (connectedToIt) {
      r.connectedServerUid = serverUid;
      r.connected = "1GbE";
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::string discoveryAnswerText(const ResponderOptions& options, const std::string& requestId) {
  return answerText(options, requestId, ResponderFault::none);
}

class DiscoveryResponder::Impl {
public:
  explicit Impl(ResponderOptions options) : options_(std::move(options)) {}

  void start() {
    const bool group = !options_.groupAdapter.empty();
    const auto bindAddress = asio::ip::make_address(group ? "0.0.0.0" : options_.bindAddress);
    for (const auto port : options_.ports) {
      auto socket = std::make_unique<udp::socket>(io_, udp::v4());
      socket->set_option(asio::socket_base::reuse_address(true));
      socket->bind(udp::endpoint(bindAddress, port));
      if (group)
        socket->set_option(asio::ip::multicast::join_group(asio::ip::make_address(kGroup).to_v4(),
                                                           asio::ip::make_address(options_.groupAdapter).to_v4()));
      sockets_.push_back(std::make_unique<Socket>(Socket{std::move(socket), {}, {}}));
    }
    for (auto& s : sockets_) receive(*s);
    thread_ = std::thread([this] { io_.run(); });
  }

  void stop() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::vector<std::uint16_t> ports() const {
    std::vector<std::uint16_t> out;
    for (const auto& s : sockets_) out.push_back(s->socket->local_endpoint().port());
    return out;
  }

  void setFault(ResponderFault fault) {
    std::lock_guard lock(mutex_);
    options_.fault = fault;
  }
  void setRawAnswers(std::vector<std::string> datagrams) {
    std::lock_guard lock(mutex_);
    raw_ = std::move(datagrams);
  }
  std::vector<DiscoveryRequestRecord> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
  }

private:
  struct Socket {
    std::unique_ptr<udp::socket> socket;
    udp::endpoint sender;
    std::array<char, kDatagramBytes> buffer;
  };

  void receive(Socket& s) {
    s.socket->async_receive_from(asio::buffer(s.buffer), s.sender, [this, &s](boost::system::error_code ec, std::size_t n) {
      if (ec) return;
      answer(s, std::string(s.buffer.data(), n));
      receive(s);
    });
  }

  void answer(Socket& s, const std::string& request) {
    std::vector<std::string> datagrams;
    bool late = false;
    {
      std::lock_guard lock(mutex_);
      std::ostringstream source;
      source << s.sender;
      requests_.push_back({source.str(), s.socket->local_endpoint().port(), request});
      const ResponderFault fault = options_.fault;
      late = fault == ResponderFault::late && raw_.empty();
      if (!raw_.empty()) {
        datagrams = raw_;
        const std::string id = requestIdOf(request);
        for (auto& d : datagrams)
          for (std::size_t at = 0; (at = d.find(kIdMark, at)) != std::string::npos; at += id.size())
            d.replace(at, std::strlen(kIdMark), id);
      } else {
        const std::string text = answerText(options_, requestIdOf(request), fault);
        if (fault == ResponderFault::junkFirst) datagrams.push_back("hello, not an answer");
        const std::size_t copies = fault == ResponderFault::flood ? options_.floodCount : 1;
        datagrams.insert(datagrams.end(), copies, text);
      }
    }
    changed_.notify_all();
    const udp::endpoint to = s.sender;
    if (late) {
      auto timer = std::make_shared<asio::steady_timer>(io_, options_.lateBy);
      timer->async_wait([this, &s, to, datagrams, timer](boost::system::error_code ec) {
        if (!ec) sendAll(s, to, datagrams);
      });
      return;
    }
    sendAll(s, to, datagrams);
  }

  static void sendAll(Socket& s, const udp::endpoint& to, const std::vector<std::string>& datagrams) {
    boost::system::error_code ec;
    for (const auto& d : datagrams) s.socket->send_to(asio::buffer(d), to, 0, ec);
  }

  asio::io_context io_;
  ResponderOptions options_;
  std::vector<std::unique_ptr<Socket>> sockets_;
  std::vector<std::string> raw_;
  std::vector<DiscoveryRequestRecord> requests_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::thread thread_;
};

DiscoveryResponder::DiscoveryResponder(ResponderOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
DiscoveryResponder::~DiscoveryResponder() { impl_->stop(); }
void DiscoveryResponder::start() { impl_->start(); }
void DiscoveryResponder::stop() { impl_->stop(); }
std::vector<std::uint16_t> DiscoveryResponder::ports() const { return impl_->ports(); }
void DiscoveryResponder::setFault(ResponderFault fault) { impl_->setFault(fault); }
void DiscoveryResponder::setRawAnswers(std::vector<std::string> datagrams) { impl_->setRawAnswers(std::move(datagrams)); }
std::vector<DiscoveryRequestRecord> DiscoveryResponder::requests() const { return impl_->requests(); }
bool DiscoveryResponder::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  return impl_->waitForRequests(count, timeout);
}

}  // namespace qorvex::simserver
