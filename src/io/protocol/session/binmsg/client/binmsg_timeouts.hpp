#pragma once
// The waits of a binmsg connection. The defaults are the protocol's; tests
// shorten them through BinmsgConnection::setTimeouts.
#include <chrono>

namespace qorvex {

struct BinmsgTimeouts {
  std::chrono::milliseconds connect{15000};       // TCP connect
  std::chrono::milliseconds hello{15000};         // the server's hello line and first frame
  std::chrono::milliseconds reply{15000};         // every reply not listed below
  std::chrono::milliseconds device{20000};        // connect and disconnect device
  std::chrono::milliseconds sync{60000};          // sync and end of transaction
  std::chrono::milliseconds noPoll{10000};        // unpolled data is dropped after this
  std::chrono::milliseconds vectorAck{15000};     // between two vector acknowledgements
  std::chrono::milliseconds echo{15000};          // the echo emulation in all
  std::chrono::milliseconds scopeContinuation{10000};
};

}  // namespace qorvex
