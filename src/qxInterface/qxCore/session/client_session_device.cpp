#include "qxInterface/qxCore/session/client_session.hpp"

#include <boost/regex.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <qorvex/qxapi.h>

#include "logging/logger.hpp"
#include "qxInterface/qxCore/nodes/event_access.hpp"
#include "qxInterface/qxCore/session/api_command_codes.hpp"
#include "qxInterface/qxCore/session/device_info.hpp"
#include "qxInterface/qxCore/waves/path_signal_pair.hpp"
#include "utils/exception/earlier_request.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/mem/read_mem_file.hpp"
#include "utils/path/path_utils.hpp"
#include "utils/path/wildcard_paths.hpp"
#include "utils/text/ascii_case.hpp"
#include "utils/text/quoted_input.hpp"

namespace qorvex {

double ClientSession::readDouble(const std::string& path) {
  const NodePath node(path);
  logPath(command_code::getDouble, node);
  return namedCall("getDouble", path, [&] { return connection_->getDoubleData(node); });
}

double ClientSession::getTimeBase(const std::string& path) {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& basePath = *new boost::regex("^(\\/(qx|dev[0-9]+|session)\\/).*", boost::regex::icase);
  boost::smatch match;
  if (!boost::regex_match(path, match, basePath)) {
    QX_THROW(QXAPIException("Could not extract base path from " + quotedInput(path) + "."));
  }
  const std::string base = match[1];
  if (auto it = timeBaseCache_.find(base); it != timeBaseCache_.end()) return it->second;
  double timeBase = 0;
  if (base == "/session/" || base == "/qx/") {
    timeBase = 1.0 / readDouble("/qx/clockbase");
  } else {
    timeBase = readDouble(base + "system/properties/timebase");
  }
  timeBaseCache_.emplace(base, timeBase);
  return timeBase;
}

double ClientSession::getMaxDemodRate(const std::string& path) {
  const std::string device = deviceIdFromPath(path);
  if (auto it = demodRateCache_.find(device); it != demodRateCache_.end()) return it->second;
  const double rate = readDouble("/" + device + "/system/properties/maxdemodrate");
  demodRateCache_.emplace(device, rate);
  return rate;
}

DeviceTypeCode ClientSession::deviceType(const std::string& deviceId) {
  return deviceTypeAndOptions(deviceId).type();
}

const DeviceType& ClientSession::deviceTypeAndOptions(const std::string& deviceId) {
  const std::string key = asciiLowerCopy(deviceId);
  if (auto it = deviceTypeCache_.find(key); it != deviceTypeCache_.end()) return it->second;
  return deviceTypeCache_.emplace(key, queryDeviceTypeAndOptions(*this, deviceId)).first->second;
}

namespace {

// The first level of a path expression ("*", the one without a leading '/',
// is a first level of its own).
std::string_view firstLevelOf(const NodePath& expression) {
  std::string_view text = expression.str();
  if (!text.empty() && text.front() == '/') text.remove_prefix(1);
  return text.substr(0, text.find('/'));
}

// "dev" in any case followed by digits only: a device's level.
bool isDeviceLevel(std::string_view level) {
  if (level.size() < 4 || !asciiStartsWithIgnoringCase(level, "dev")) return false;
  return std::all_of(level.begin() + 3, level.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::string> ClientSession::devicesNamedBy(const NodePath& expression) {
  const std::string level(firstLevelOf(expression));
  if (!containsWildcard(level)) {
    if (!isDeviceLevel(level)) return {};
    return {asciiLowerCopy(level)};
  }
  // A wildcard device level names every device the server lists at the top.
  const boost::regex levelPattern = wildcardPathRegex("/" + level, false);
  PathExpressionList root(NodePath("/"));
  std::vector<std::string> devices;
  for (const std::string& name : connection_->listNodes(root, QX_LIST_ABSOLUTE)) {
    const std::string top = "/" + firstPathLevel(name.empty() || name.front() != '/' ? "/" + name : name);
    if (!isDeviceLevel(std::string_view(top).substr(1)) || !regexMatchString(top, levelPattern)) continue;
    devices.push_back(asciiLowerCopy(top.substr(1)));
  }
  return devices;
}

namespace {

// The nodes whose values decoding a device's streams needs.
constexpr const char* kTimeBaseLeaf = "system/properties/timebase";
constexpr const char* kDemodRateLeaf = "system/properties/maxdemodrate";
constexpr const char* kDevTypeLeaf = "features/devtype";
constexpr const char* kOptionsLeaf = "features/options";
// Bytes of one read's path list: well inside the 16-bit length of a string
// on the wire, however long the device names (a thousand paths of VarnLI
// devices need one read).
constexpr std::size_t kPathListBytesPerRead = 32768;

// The length the information paths of a device add to a read's path list.
std::size_t infoPathBytes(const std::string& device) {
  std::size_t bytes = 0;
  for (const char* leaf : {kTimeBaseLeaf, kDemodRateLeaf, kDevTypeLeaf, kOptionsLeaf})
    bytes += device.size() + std::char_traits<char>::length(leaf) + 3;  // two slashes and a separator
  return bytes;
}

std::optional<double> numberOf(const QXEvent& event) {
  switch (event.valueType) {
    case QX_VALUE_TYPE_DOUBLE: return CoreDouble::fromPlainEvent(event, 0).value;
    case QX_VALUE_TYPE_DOUBLE_TS: return CoreDouble::fromEvent(event, 0).value;
    case QX_VALUE_TYPE_INTEGER: return static_cast<double>(CoreInteger::fromPlainEvent(event, 0).value);
    case QX_VALUE_TYPE_INTEGER_TS: return static_cast<double>(CoreInteger::fromEvent(event, 0).value);
    default: return std::nullopt;
  }
}

std::optional<std::string> textOf(const QXEvent& event) {
  switch (event.valueType) {
    case QX_VALUE_TYPE_BYTE_ARRAY: return CoreString::fromPlainEvent(event).value;
    case QX_VALUE_TYPE_BYTE_ARRAY_TS: return CoreString::fromEvent(event).value;
    default: return std::nullopt;
  }
}

}  // namespace

std::vector<PathExpressionList> ClientSession::deviceInfoReads(const std::vector<std::string>& devices) {
  std::vector<PathExpressionList> reads;
  std::vector<std::string> paths;
  std::size_t bytes = 0;
  for (const std::string& device : devices) {
    const std::size_t more = infoPathBytes(device);
    if (!paths.empty() && bytes + more > kPathListBytesPerRead) {
      reads.emplace_back(std::move(paths));
      paths = {};
      bytes = 0;
    }
    bytes += more;
    for (const char* leaf : {kTimeBaseLeaf, kDemodRateLeaf, kDevTypeLeaf, kOptionsLeaf}) {
      paths.push_back("/" + device + "/" + leaf);
    }
  }
  if (!paths.empty()) reads.emplace_back(std::move(paths));
  return reads;
}

void ClientSession::storeDeviceInfo(const LazyNodeEvents& events) {
  struct Texts {
    std::optional<std::string> type, options;
  };
  std::map<std::string, Texts> texts;
  QXEvent& event = *event_;
  for (const auto& lazy : events) {
    lazy->fillEvent(event);
    if (!eventHasValue(event)) continue;
    const std::string path = eventPathLowerCase(event);
    const std::string device = deviceIdFromPath(path);
    if (device.empty() || path.size() < device.size() + 2) continue;
    const std::string_view leaf = std::string_view(path).substr(device.size() + 2);
    if (leaf == kTimeBaseLeaf) {
      if (const auto v = numberOf(event)) timeBaseCache_.emplace("/" + device + "/", *v);
    } else if (leaf == kDemodRateLeaf) {
      if (const auto v = numberOf(event)) demodRateCache_.emplace(device, *v);
    } else if (leaf == kDevTypeLeaf) {
      texts[device].type = textOf(event);
    } else if (leaf == kOptionsLeaf) {
      texts[device].options = textOf(event);
    }
  }
  // Devices of one kind share their texts: each pair is parsed once.
  std::map<std::pair<std::string_view, std::string_view>, ParsedDeviceType> parsed;
  for (const auto& [device, t] : texts) {
    if (!t.type || !t.options) continue;
    const std::pair<std::string_view, std::string_view> key(*t.type, *t.options);
    auto it = parsed.find(key);
    if (it == parsed.end()) it = parsed.emplace(key, parseDeviceTypeTexts(*t.type, *t.options)).first;
    reportDeviceType(device, *t.type, it->second);
    deviceTypeCache_.emplace(device, it->second.type);
  }
}

// The devices of `expressions` whose information no subscribe of this
// connection has read yet; `named` collects every device they name.
std::vector<std::string> ClientSession::devicesToPrefetch(const std::vector<NodePath>& expressions,
                                                          std::set<std::string>& named) {
  // Each first level is resolved once: a wildcard one costs a listing. The
  // paths of a list mostly share the level of the one before.
  std::set<std::string, std::less<>> levels;
  std::optional<std::string_view> previous;
  std::vector<std::string> fresh;
  for (const NodePath& expression : expressions) {
    const std::string_view level = firstLevelOf(expression);
    if (level == previous) continue;
    previous = level;
    if (!levels.emplace(level).second) continue;
    try {
      for (std::string& device : devicesNamedBy(expression)) {
        if (!prefetchedDevices_.contains(device) && named.insert(device).second) fresh.push_back(std::move(device));
      }
    } catch (const ApiTimeoutException&) {
      throw;
    } catch (const QXTimeoutException&) {
      // A connection through an orchestrator times out so: each further read
      // would wait as long again.
      throw;
    } catch (const std::exception& e) {
      QX_LOG(debug) << "Could not list the devices of '" << expression.str() << "': " << e.what();
    }
  }
  return fresh;
}

// What a read of many devices missed (or all, without such reads), one by one.
void ClientSession::readMissingDeviceInfo(const std::vector<std::string>& devices) {
  for (const std::string& device : devices) {
    const std::string root = "/" + device + "/";
    if (timeBaseCache_.contains(root) && demodRateCache_.contains(device) && deviceTypeCache_.contains(device)) continue;
    const auto attempt = [&](auto&& read) {
      try {
        read();
      } catch (const ApiTimeoutException&) {
        throw;
      } catch (const QXTimeoutException&) {
        // A connection through an orchestrator times out so: each further read
        // would wait as long again.
        throw;
      } catch (const std::exception& e) {
        // Not this read's failure but an earlier request's: the call's to raise.
        if (isEarlierRequestRefusal(e)) throw;
        QX_LOG(debug) << "Device information of " << device << " not read at subscribe: " << e.what();
      }
    };
    attempt([&] { getTimeBase(root); });
    attempt([&] { getMaxDemodRate(root); });
    attempt([&] { deviceTypeAndOptions(device); });
  }
}

// Read here, with the subscription, the first poll of a new stream needs no
// round trip: its reply would queue behind the data already sent. The reads
// go out ahead of the subscriptions, so their replies come before any of the
// new streams' data, and (where the connection pipelines) no round trip
// separates them. Failures are left to the poll, which reads again on first
// need; a time-out is not: a server that does not answer would make each
// further read wait its own time-out, so the first ends the call with the
// time-out error.
void ClientSession::subscribeWithDeviceInfo(const std::vector<NodePath>& paths) {
  std::set<std::string> named;
  const std::vector<std::string> fresh = devicesToPrefetch(paths, named);
  const auto subscribeOnly = [&] {
    if (paths.size() == 1)
      connection_->subscribe(paths.front());
    else
      connection_->subscribeAll(paths);
  };
  if (fresh.empty()) {
    subscribeOnly();
  } else if (connection_->hasHighLevelGetSupport()) {
    // A device's information in one request rather than four, and many
    // devices' in a few; what they miss is read one by one before the
    // subscriptions' replies are taken.
    std::vector<PathExpressionList> reads = deviceInfoReads(fresh);
    connection_->readThenSubscribeAll(reads, paths, [&](std::vector<ClientConnection::NodeRead>& results) {
      for (const ClientConnection::NodeRead& read : results) {
        if (!read.failure) {
          storeDeviceInfo(read.events);
          continue;
        }
        try {
          std::rethrow_exception(read.failure);
        } catch (const std::exception& e) {
          QX_LOG(debug) << "Device information not read at once: " << e.what();
        }
      }
      readMissingDeviceInfo(fresh);
    });
  } else {
    readMissingDeviceInfo(fresh);
    subscribeOnly();
  }
  // Only now: after a time-out the next subscribe tries these devices again.
  prefetchedDevices_.insert(named.begin(), named.end());
}

std::string ClientSession::getDeviceFamilyFromPath(const std::string& path) {
  const std::string normalized = normalizedPathCopy(path);
  if (isWildcardPathExpression(normalized)) QX_THROW(QXException("Device ID must not contain wildcards."));
  const std::string level = firstPathLevel(normalized);
  if (!asciiStartsWithIgnoringCase(level, "DEV")) return {};
  return deviceFamilyName(queryDeviceTypeAndOptions(*this, level).family());
}

void ClientSession::programRt(const std::string& deviceId, const std::string& fileName) {
  namedCall("programRT", deviceId, [&] {
    std::vector<unsigned char> buffer(65535);
    int size = 0;
    const int result = writeBuffer(fileName.c_str(), buffer.data(), static_cast<unsigned>(buffer.size()), &size);
    if (result != 0) {
      std::string reason = "Unknown file error.";
      if (result == 0x8011) reason = "IO error.";
      if (result == 0x8010) reason = "Too long file.";
      if (result == 0x800E) reason = "Syntax error in file.";
      QX_THROW(QXException("Can't read mem file " + fileName + ". " + reason));
    }
    const NodePath path("/" + deviceId + "/cpus/0/program");
    logPath(command_code::getInt, path);
    const std::int64_t available = connection_->getIntegerData(path);
    if (available < size) {
      QX_THROW(QXException("Program is too large. Available RAM size " + std::to_string(available) + "bytes, needed " +
                           std::to_string(size) + "bytes."));
    }
    const std::vector<std::uint8_t> bytes(buffer.begin(), buffer.begin() + size);
    logRecord<GenericApiCommandInfo<std::string>>(command_code::setByte, path.str(),
                                                  std::string(bytes.begin(), bytes.end()));
    setByteImpl(path, bytes, SetValueMode::normal);
  });
}

}  // namespace qorvex
