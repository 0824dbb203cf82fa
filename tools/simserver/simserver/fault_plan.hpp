#pragma once
// Faults that tests switch on: what happens to the replies of matching
// requests, and how output is cut into writes.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qorvex::simserver {

enum class FaultAction {
  delay,     // send the replies `delay` later (later output of the connection waits too)
  drop,      // send no reply
  error,     // answer with an error frame (errorCode, errorText)
  split,     // write the replies in pieces of `bytes` bytes
  truncate,  // send only the first `bytes` bytes of the replies, then close
  corrupt,   // node data replies carry a path length that runs past their body
  close,     // close the connection instead of replying
  reset,     // reset the connection (RST) instead of replying
  failVector,  // vector node data replies report a failed transfer (payload length 0)
  busy,        // the server's own thread spends `delay` on the request before answering (a
               // slow server: the requests after it wait too)
};

struct FaultRule {
  std::uint16_t requestType = 0;  // 0: any request
  std::string path;               // empty: any path
  FaultAction action = FaultAction::drop;
  std::chrono::milliseconds delay{0};
  std::uint16_t errorCode = 0x8000;
  std::string errorText;
  std::size_t bytes = 1;
  int times = 1;  // matching requests it applies to; negative: all
};

class FaultPlan {
public:
  void add(FaultRule rule);
  void clear();
  // The rule for a request, consuming one use of it.
  std::optional<FaultRule> take(std::uint16_t requestType, const std::string& path);

private:
  std::mutex mutex_;
  std::vector<FaultRule> rules_;
};

}  // namespace qorvex::simserver
