#pragma once
// The simulated data server on 127.0.0.1: accepts any number of clients, each
// with its own ClientHandler, and runs the device clock. Everything runs on
// one I/O thread of its own, under one lock; the public operations are safe
// from any thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simserver/client_handler.hpp"
#include "simserver/fault_plan.hpp"
#include "simserver/journal.hpp"
#include "simserver/server_model.hpp"

namespace qorvex::simserver {

struct ServerOptions {
  std::uint16_t port = 0;  // 0: any free port
  ModelOptions model;
  HandlerOptions handler;
  // Device seconds per wall-clock second; 0 stops the clock (advance by hand).
  double speed = 1.0;
  std::chrono::milliseconds tick{10};
  // Device time produced at once while the clock runs: requests are answered
  // between slices.
  std::chrono::microseconds slice{2000};
  // Production catches up at most this much of the clock at once: a machine
  // busy with other work may not run the server for a tenth of a second now
  // and then, and such a pause is caught up. Beyond it the device clock falls
  // behind the wall clock instead: a client that reads gets every sample.
  std::chrono::milliseconds maxLag{1000};
  // Device time beyond maxLag is lost (a gap in the timestamps, as on a full
  // device link) instead of the clock waiting: for showing loss detection.
  bool loseBeyondLag = false;
  // Streams are written at the pace their clients read: while a client has
  // more than this queued (at most a quarter of the handler's cap) no new
  // device time is produced, and the clock waits for it rather than running
  // ahead and losing the data.
  std::size_t paceBytes = 32u << 20;
  // The wait is bounded: a client whose queued output has not moved for this
  // long does not read, and production goes on without it (its stream data is
  // then dropped at the handler's cap, a gap in its timestamps).
  std::chrono::milliseconds paceWait{2000};
  // Journal entries kept: 0 keeps all (tests read them); the program keeps a ring.
  std::size_t journalCapacity = 0;
};

// Another receiver of the device streams beside the binmsg clients (the Cap'n
// Proto kernel). Both functions are called on the I/O thread.
struct StreamTap {
  std::function<bool(const std::string& path)> wants;
  std::function<void(const std::string& path, const std::vector<std::uint8_t>& body)> deliver;
};

class SimServer {
public:
  explicit SimServer(ServerOptions options);
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Binds and starts the I/O thread. Throws when the port cannot be bound.
  void start();
  void stop();
  std::uint16_t port() const { return port_; }

  Journal& journal() { return journal_; }
  FaultPlan& faults() { return faults_; }

  // Runs `fn` on the I/O thread with the model and waits for it.
  void withModel(const std::function<void(ServerModel&)>& fn);
  // Runs `fn` with the model on the caller's thread, under the lock the I/O
  // thread holds while it works: no thread switch, so a remote kernel's quick
  // reads and sets cost no more than the binmsg clients' own.
  void withModelHere(const std::function<void(ServerModel&)>& fn);
  // Moves the device clock on by `seconds` (streams are produced and sent).
  void advance(double seconds);
  void setSpeed(double speed);
  // Streams go to the tap too (node data bodies, as binmsg carries them).
  std::uint64_t addStreamTap(StreamTap tap);
  void removeStreamTap(std::uint64_t id);
  // Every later write to every client goes out in pieces of `bytes` (0: whole).
  void setOutputChunking(std::size_t bytes);
  std::size_t connectionCount();
  // Waits until exactly `count` clients are connected; false on time-out.
  bool waitForConnectionCount(std::size_t count, std::chrono::milliseconds timeout);
  // Bytes the server holds for its clients (output not yet written, requests
  // not yet handled, uploads in progress), now and at most since start.
  std::size_t bufferedBytes();
  std::size_t peakOutputBytes();
  // Times production waited for a client that read slower than it produced.
  std::uint64_t pacedWaits();
  // Output queued for the client connected from `clientPort` and not yet
  // handed to its socket, as it stands now (read under the lock, without
  // waiting for the I/O thread's turn); nullopt when no client uses that port.
  std::optional<std::size_t> queuedOutputBytes(std::uint16_t clientPort);

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
  Journal journal_;
  FaultPlan faults_;
  std::uint16_t port_ = 0;
};

}  // namespace qorvex::simserver
