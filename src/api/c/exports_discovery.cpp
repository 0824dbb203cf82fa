// Discovery of instruments on the network, before any connection. Texts are
// handed out by address from the holder's store, keyed by device and name,
// and stay valid until the next find on the same handle.
#include <qorvex/qxapi.h>

#include "api/c/api_barrier.hpp"
#include "api/c/connection_holder.hpp"
#include "api/c/live_handles.hpp"
#include "api/c/out_params.hpp"
#include "discovery/core_default_device_connectivity.hpp"

using namespace qorvex;
using namespace qorvex::capi;

namespace {

constexpr QXResult_enum kInvalid = QX_ERROR_INVALID_ARGUMENT;

// The handle test of the functions that make it before their arguments'.
bool isLive(QXConnectionProxy* conn) noexcept { return liveHolder(conn) != nullptr; }

// The stored text under (device, name), fetched by `fetch` only when the key
// is new, so that pointers handed out earlier stay valid and unchanged. The
// key's texts are made inside the barrier: out of memory is a code.
template <typename Fetch>
QXResult_enum storedText(QXConnectionProxy* conn, const char* deviceText, const char* nameText, const char** out,
                         Fetch&& fetch) {
  return toResult(discoveryBarrier(
      conn,
      [&](ConnectionHolder& holder) {
        const std::string device = deviceText;
        const std::string name = nameText;
        auto [present, text] = holder.keepText(device, name);
        if (!present) {
          try {
            text = fetch(holder.discovery());
          } catch (...) {
            holder.forgetText(device, name);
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
  if (!isLive(conn) || deviceAddress == nullptr || deviceId == nullptr) return kInvalid;
  return toResult(discoveryBarrier(
      conn,
      [&](ConnectionHolder& holder) {
        holder.clearTexts();
        std::string& stored = holder.keepText({}, "reserved/deviceId").second;
        stored = holder.discovery().find(deviceAddress);
        *deviceId = stored.c_str();
      },
      true));
}

QXResult_enum qxAPIDiscoveryFindAll(QXConnectionProxy* conn, char* deviceIds, unsigned int bufferSize) {
  if (deviceIds == nullptr) return kInvalid;
  std::string joined;
  const int code = discoveryBarrier(
      conn,
      [&](ConnectionHolder& holder) {
        for (const auto& id : holder.discovery().findAll()) joined += (joined.empty() ? "" : "\n") + id;
      },
      true);
  return toResult(copyStringToBuffer(code, joined, deviceIds, bufferSize));
}

QXResult_enum qxAPIDiscoveryGet(QXConnectionProxy* conn, const char* deviceId, const char** propsJson) {
  if (!isLive(conn) || deviceId == nullptr || propsJson == nullptr) return kInvalid;
  return storedText(conn, deviceId, "reserved/json", propsJson,
                    [&](CoreDefaultDeviceConnectivity& d) { return d.getJson(deviceId); });
}

QXResult_enum qxAPIDiscoveryGetValueI(QXConnectionProxy* conn, const char* deviceId, const char* propName,
                                      long long* value) {
  if (deviceId == nullptr || propName == nullptr || value == nullptr) return kInvalid;
  return toResult(discoveryBarrier(
      conn, [&](ConnectionHolder& holder) { *value = holder.discovery().getPropInteger(deviceId, propName); },
      true));
}

QXResult_enum qxAPIDiscoveryGetValueS(QXConnectionProxy* conn, const char* deviceId, const char* propName,
                                      const char** value) {
  if (!isLive(conn) || deviceId == nullptr || propName == nullptr || value == nullptr) return kInvalid;
  return storedText(conn, deviceId, propName, value,
                    [&](CoreDefaultDeviceConnectivity& d) { return d.getPropString(deviceId, propName); });
}

}  // extern "C"
