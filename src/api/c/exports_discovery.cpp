// Discovery of instruments on the network, before any connection. Texts are
// handed out by address from the holder's store, keyed by device and name,
// and stay valid until the next find on the same handle.
#include <qorvex/qxapi.h>

#include "api/c/api_barrier.hpp"
#include "api/c/connection_holder.hpp"
#include "api/c/out_params.hpp"
#include "discovery/core_default_device_connectivity.hpp"

using namespace qorvex;
using namespace qorvex::capi;

namespace {

constexpr QXResult_enum kInvalid = QX_ERROR_INVALID_ARGUMENT;
const std::string kNoDevice;

// The stored text under (device, name), fetched by `fetch` only when the key
// is new, so that pointers handed out earlier stay valid and unchanged.
template <typename Fetch>
QXResult_enum storedText(QXConnectionProxy* conn, ConnectionHolder* holder, const std::string& device,
                         const std::string& name, const char** out, Fetch&& fetch) {
  return toResult(discoveryBarrier(
      conn,
      [&] {
        auto [present, text] = holder->keepText(device, name);
        if (!present) {
          try {
            text = fetch(holder->discovery());
          } catch (...) {
            holder->forgetText(device, name);
            throw;
          }
        }
        *out = text.c_str();
      },
      true));
}

}  // namespace

extern "C" {

QXResult_enum qxAPIDiscoveryFind(QXConnectionProxy* conn, const char* deviceAddress, const char** deviceId) {
  ConnectionHolder* holder = validConnectionHolder(conn);
  if (holder == nullptr || deviceAddress == nullptr || deviceId == nullptr) return kInvalid;
  return toResult(discoveryBarrier(
      conn,
      [&] {
        holder->clearTexts();
        std::string& stored = holder->keepText(kNoDevice, "reserved/deviceId").second;
        stored = holder->discovery().find(deviceAddress);
        *deviceId = stored.c_str();
      },
      true));
}

QXResult_enum qxAPIDiscoveryFindAll(QXConnectionProxy* conn, char* deviceIds, unsigned int bufferSize) {
  if (deviceIds == nullptr) return kInvalid;
  ConnectionHolder* holder = validConnectionHolder(conn);
  std::string joined;
  const int code = discoveryBarrier(
      conn,
      [&] {
        for (const auto& id : holder->discovery().findAll()) joined += (joined.empty() ? "" : "\n") + id;
      },
      true);
  return toResult(copyStringToBuffer(code, joined, deviceIds, bufferSize));
}

QXResult_enum qxAPIDiscoveryGet(QXConnectionProxy* conn, const char* deviceId, const char** propsJson) {
  ConnectionHolder* holder = validConnectionHolder(conn);
  if (holder == nullptr || deviceId == nullptr || propsJson == nullptr) return kInvalid;
  return storedText(conn, holder, deviceId, "reserved/json", propsJson,
                    [&](CoreDefaultDeviceConnectivity& d) { return d.getJson(deviceId); });
}

QXResult_enum qxAPIDiscoveryGetValueI(QXConnectionProxy* conn, const char* deviceId, const char* propName,
                                      long long* value) {
  if (deviceId == nullptr || propName == nullptr || value == nullptr) return kInvalid;
  ConnectionHolder* holder = validConnectionHolder(conn);
  return toResult(discoveryBarrier(
      conn, [&] { *value = holder->discovery().getPropInteger(deviceId, propName); }, true));
}

QXResult_enum qxAPIDiscoveryGetValueS(QXConnectionProxy* conn, const char* deviceId, const char* propName,
                                      const char** value) {
  ConnectionHolder* holder = validConnectionHolder(conn);
  if (holder == nullptr || deviceId == nullptr || propName == nullptr || value == nullptr) return kInvalid;
  return storedText(conn, holder, deviceId, propName, value,
                    [&](CoreDefaultDeviceConnectivity& d) { return d.getPropString(deviceId, propName); });
}

}  // extern "C"
