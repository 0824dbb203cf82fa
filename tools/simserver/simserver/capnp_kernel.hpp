#pragma once
// A server kernel that serves the Cap'n Proto Session over the same model as
// the binmsg server, so a device streams the same data on both protocols:
// vector streams (Brisk demodulators, value type 72) as vectorData, settings
// as scalars. Stream kinds without a Value member are refused at subscribe.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <condition_variable>
#include <set>
#include <string>
#include <vector>

namespace qorvex::simserver {

class SimServer;

// One decoded call; `client` is the hex of the client id (16 bytes).
struct KernelCall {
  std::string method;  // "listNodes", "getValues", "setValue", ...
  std::string client;
  std::string path;  // path, path expression, or paths joined by ","
  std::uint32_t flags = 0;
  int mode = -1;      // setValue's mode
  std::string value;  // setValue's value as text
  std::string note;
};

class KernelJournal {
public:
  void append(KernelCall call);
  std::vector<KernelCall> entries() const;
  std::size_t count(const std::string& method) const;
  bool waitFor(const std::function<bool(const std::vector<KernelCall>&)>& predicate,
               std::chrono::milliseconds timeout) const;
  void clear();

private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<KernelCall> entries_;
};

// What the kernel does wrong on purpose; set from the test's thread.
struct KernelFaults {
  std::set<std::string> dropAnswers;   // methods never answered
  std::set<std::string> delayAnswers;  // methods answered after `delay`
  std::chrono::milliseconds delay{0};
  std::set<std::string> closeOnCall;                                        // methods that close the connection instead
  std::map<std::string, std::pair<std::uint32_t, std::string>> errorPaths;  // setValue/getValues: Result.err
  bool setWithoutResult = false;                                            // setValue answered without its result
  bool getWithoutResult = false;                                            // getValues answered without its list
  std::optional<std::uint8_t> streamElementType;                            // streamed vectors carry this element type
  bool streamAfterUnsubscribe = false;            // unsubscribe is acknowledged, streaming goes on
  std::optional<std::string> banner;              // sent instead of the banner (short or garbage)
  std::optional<std::string> garbageAfterBanner;  // random bytes instead of RPC
};

struct KernelOptions {
  std::uint16_t port = 0;
  // Serials of the devices served; a path without a device level names the first.
  std::vector<std::string> devices;
  // Streams are sent every this many milliseconds.
  unsigned pumpMs = 2;
  // Calls visit the server's I/O thread for the model instead of taking its
  // lock here (slower: the baseline of the benches).
  bool hopToServerThread = false;
};

class CapnpKernel {
public:
  CapnpKernel(SimServer& server, KernelOptions options);
  ~CapnpKernel();
  CapnpKernel(const CapnpKernel&) = delete;
  CapnpKernel& operator=(const CapnpKernel&) = delete;

  std::uint16_t port() const;
  KernelJournal& journal();
  // Changed under the lock: `withFaults([](KernelFaults& f) { ... })`.
  void withFaults(const std::function<void(KernelFaults&)>& change);
  // Closes every client connection (a lost kernel).
  void closeConnections();
  // Subscriptions held for clients now.
  std::size_t subscriptionCount() const;
  // Sends one batch of raw values (flat AnnotatedValue messages) to every
  // subscriber of `path`, as the kernel would stream them.
  void streamRaw(const std::string& path, const std::vector<std::vector<std::uint8_t>>& values);

  class Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// The 256-byte banner of a kernel.
std::string kernelBannerText();

}  // namespace qorvex::simserver
