#pragma once
// Binmsg message types, as numbered on the wire.
#include <cstdint>

namespace qorvex::simserver::msg {

enum : std::uint16_t {
  helloAck = 1,
  listNodes = 2,
  listNodesReply = 3,
  getValue = 4,
  getValueAsPollData = 5,
  getStatus = 6,
  setInteger = 7,
  setDouble = 8,
  setBytes = 9,
  setStatus = 10,
  subscribe = 11,
  subscribeReply = 12,
  unsubscribe = 13,
  unsubscribeReply = 14,
  nodeData = 15,
  error = 16,
  updateDevices = 17,
  updateDevicesReply = 18,
  setIntegerAck = 19,
  setDoubleAck = 20,
  setBytesAck = 21,
  connectDevice = 22,
  connectDeviceReply = 23,
  disconnectDevice = 24,
  disconnectDeviceReply = 25,
  sync = 26,
  syncReply = 27,
  asyncSubscribe = 28,
  asyncUnsubscribe = 29,
  asyncGetValueAsPollData = 30,
  vectorBlock = 31,
  vectorBlockAck = 32,
  listNodesJson = 35,
  listNodesJsonReply = 36,
  getNodes = 37,
  getNodesCount = 38,
  getNodesEnd = 39,
  cancel = 40,
  setComplex = 48,
  setComplexAck = 49,
  transactionOld = 50,
  transactionEndReply = 51,
  beginTransaction = 52,
  endTransaction = 53,
};

}  // namespace qorvex::simserver::msg
