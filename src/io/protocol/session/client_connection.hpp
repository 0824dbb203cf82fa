#pragma once
// The synchronous connection to a data server that a client session drives.
// One thread at a time uses a connection; its owner serialises the calls.
#include "device/types/device_interface.hpp"
#include "device/types/device_serial.hpp"
#include "io/protocol/session/path_expression_list.hpp"
#include "utils/clonable.hpp"
#include "utils/node_path.hpp"

#include <complex>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct QXEvent;

namespace qorvex {

// A QXAPIVersion_enum code: 0, 1, 4, 5 or 6.
using ApiLevel = int;

enum class SetValueMode : int {
  normal = 0,         // wait for the reply
  sync = 1,           // wait, and return the value the server applied
  async = 2,          // no reply awaited
  transactional = 3,  // sent with the end of the transaction
};

class CancelCallback {
public:
  virtual ~CancelCallback() = default;
  // True when the running transfer is to be cancelled.
  virtual bool isCancelled() = 0;
};

class ProgressCallback {
public:
  virtual ~ProgressCallback() = default;
  // Progress from 0 to 1.
  virtual void onProgress(double progress) = 0;
};

// A node event of a get-nodes reply, decoded only when asked for.
class LazyNodeEvent {
public:
  virtual ~LazyNodeEvent() = default;
  virtual void fillEvent(QXEvent& event) = 0;
  virtual bool isEmpty() const = 0;
};

using LazyNodeEvents = std::vector<std::unique_ptr<LazyNodeEvent>>;

class ClientConnection : public utils::Clonable<ClientConnection> {
public:
  ~ClientConnection() override = default;

  virtual void connect(const std::string& host, std::uint16_t port, ApiLevel apiLevel) = 0;
  virtual bool isConnected() const = 0;
  // Whether the session is still open, asked before a connect that would keep
  // it. A connection that learns of its end only later (on another thread)
  // asks the server with a round trip; by default the same as isConnected.
  virtual bool confirmConnected() { return isConnected(); }
  virtual std::int64_t getIntegerData(const NodePath& path) = 0;
  virtual void disconnect() = 0;
  virtual bool isTolmServer() const = 0;
  virtual void setCancelCallback(std::weak_ptr<CancelCallback> callback) = 0;
  virtual void setProgressCallback(std::weak_ptr<ProgressCallback> callback) = 0;
  virtual ApiLevel getApiLevel() const = 0;
  virtual void updateDevices() = 0;
  virtual void disconnectDevice(const DeviceSerial& serial) = 0;
  virtual void sync() = 0;
  virtual void echoDevice(const DeviceSerial& serial) = 0;
  virtual void connectDevice(const DeviceSerial& serial, DeviceInterfaceSet interfaces,
                             const std::string& parameters) = 0;
  virtual std::vector<std::string> listNodes(PathExpressionList& paths, std::uint32_t flags) = 0;
  virtual std::string listNodesJson(PathExpressionList& paths, std::uint32_t flags) = 0;
  virtual bool hasHighLevelGetSupport() const = 0;
  virtual LazyNodeEvents getNodes(PathExpressionList& paths, std::uint32_t flags) = 0;
  virtual void getSample(const NodePath& path, void* sample, std::size_t size, std::uint16_t valueType) = 0;
  virtual double getDoubleData(const NodePath& path) = 0;
  virtual std::complex<double> getComplexData(const NodePath& path) = 0;
  virtual std::vector<std::uint8_t> getBinaryData(const NodePath& path) = 0;
  virtual std::optional<double> setDoubleData(const NodePath& path, double value, SetValueMode mode) = 0;
  virtual std::optional<std::complex<double>> setComplexData(const NodePath& path, std::complex<double> value,
                                                             SetValueMode mode) = 0;
  virtual std::optional<std::int64_t> setIntegerData(const NodePath& path, std::int64_t value,
                                                     SetValueMode mode) = 0;
  virtual void setBinaryData(const NodePath& path, const std::vector<std::uint8_t>& value, SetValueMode mode) = 0;
  virtual void setStringData(const NodePath& path, const std::string& value, SetValueMode mode) = 0;
  virtual bool hasTransactionSupport() const = 0;
  virtual void beginTransaction() = 0;
  virtual void endTransaction() = 0;
  // Fills `event` with the next received data; value type and count 0 when
  // none came within the time-out.
  virtual void poll(QXEvent& event, std::uint64_t timeoutMs) = 0;
  // Like poll, but values of fixed-size records may stay where they were
  // received: `event.value` then points there, valid until the next poll of
  // the connection. Connections that cannot lend copy, as poll does.
  virtual void pollLending(QXEvent& event, std::uint64_t timeoutMs) { poll(event, timeoutMs); }
  // Whether received data of `path` was dropped unpolled (the receive queue
  // was full) since this was last asked for the path; forgets it.
  virtual bool takeDataLoss(std::string_view path) {
    (void)path;
    return false;
  }
  // The number the connection gave the path of the event its last poll
  // returned, and the numbering's generation: within one generation a number
  // stands for one path (whatever its case) and no other, and no two
  // numberings of the process share a generation. Nothing for an event the
  // connection did not number, or a connection that numbers none.
  struct PathNumber {
    std::uint32_t number = 0;
    std::uint64_t generation = 0;
  };
  virtual std::optional<PathNumber> polledPathNumber() const { return std::nullopt; }
  virtual void setVector(const NodePath& path, const void* data, std::uint32_t elementType, std::uint64_t count,
                         SetValueMode mode) = 0;
  virtual void subscribe(const NodePath& path) = 0;
  // Subscribes every path, with the outcome of `subscribe` called for each
  // in turn: on a failure the paths before it stay subscribed, the failing
  // one and those after it do not. A connection may overlap the requests.
  virtual void subscribeAll(const std::vector<NodePath>& paths) {
    for (const NodePath& path : paths) subscribe(path);
  }
  // What one read of `readThenSubscribeAll` gave: the nodes (as getNodes
  // returns them), or the failure of the read.
  struct NodeRead {
    LazyNodeEvents events;
    std::exception_ptr failure;
  };
  // Reads the nodes of each list of `reads` (as getNodes with no flags) and
  // hands the outcomes to `takeReads`, then subscribes `paths` as
  // subscribeAll does; the reads' replies come before any data of the new
  // streams. A read's failure is handed over, except a time-out, which ends
  // the call; a subscription's failure is raised. A connection may send all
  // requests at once, saving the round trips between; `takeReads` then runs
  // while the subscriptions are under way, before their replies are taken.
  virtual void readThenSubscribeAll(std::vector<PathExpressionList>& reads, const std::vector<NodePath>& paths,
                                    const std::function<void(std::vector<NodeRead>&)>& takeReads);
  virtual std::vector<std::string> unsubscribe(const NodePath& path) = 0;
  virtual bool asyncSubscribe(const NodePath& path, bool subscribe, std::uint32_t tag) = 0;
  virtual void getValueAsPollData(const NodePath& path) = 0;
  virtual bool asyncGetValueAsPollData(const NodePath& path, std::uint32_t tag) = 0;
  virtual bool needsServerRevisionCheck() const = 0;
  // While held (holds nest), waits leave the refusal of an earlier request
  // that no call waited for to the next call instead of raising it: the
  // reads a poll makes on its own behalf (a device's time base) must
  // neither fail the poll nor take the refusal from the call it belongs to.
  virtual void holdEarlierRefusals(bool hold) { (void)hold; }
};

}  // namespace qorvex
