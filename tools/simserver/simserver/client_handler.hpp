#pragma once
// The server's side of one client connection: hello exchange, request
// decoding, replies, subscriptions, the open transaction and the vector
// uploads in progress. Transport-free: bytes in, frames out through an Outbox.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "simserver/fault_plan.hpp"
#include "simserver/frame.hpp"
#include "simserver/journal.hpp"
#include "simserver/server_model.hpp"

namespace qorvex::simserver {

class Outbox {
public:
  virtual ~Outbox() = default;
  // Queues bytes for the client. `delay`: not before this much later (later
  // output waits behind it); `chunk`: written in pieces of this size (0: whole).
  virtual void send(std::vector<std::uint8_t> bytes, std::chrono::milliseconds delay = {}, std::size_t chunk = 0) = 0;
  // Queues one frame given as header and body, so that a large body is not
  // copied behind its header.
  virtual void sendFrame(const std::array<std::uint8_t, kHeaderSize>& header, std::vector<std::uint8_t> body) {
    body.insert(body.begin(), header.begin(), header.end());
    send(std::move(body));
  }
  // Closes after what is queued; with `reset` at once with an RST.
  virtual void close(bool reset) = 0;
  // Bytes queued and not yet written (see HandlerOptions::maxPendingBytes).
  virtual std::size_t pendingBytes() const = 0;
};

struct HelloRefusal {
  std::uint16_t code = 0x800C;
  std::string text;
};

struct HandlerOptions {
  std::size_t vectorFrameBytes = 32768;
  std::optional<HelloRefusal> refuseHello;
  // Output queued for a client that does not read: above half of it stream
  // data is dropped; above it a reply (which cannot be dropped) closes the
  // connection.
  std::size_t maxPendingBytes = 256u << 20;
};

class ClientHandler {
public:
  ClientHandler(std::uint64_t id, ServerModel& model, Journal& journal, FaultPlan& faults, Outbox& out, HandlerOptions options = {});

  std::uint64_t id() const { return id_; }
  // The text line the server opens with.
  std::string banner() const;
  void receive(std::span<const std::uint8_t> bytes);
  // Unsolicited node data of a stream; sent when the client subscribed the path.
  void deliverStream(const std::string& path, std::vector<std::uint8_t> body);
  // A node value changed (by any client).
  void notifyChange(const Node& node);
  bool wants(const std::string& path) const { return running() && subscribed_.count(path) > 0; }
  bool running() const { return state_ == State::running; }
  bool finished() const { return state_ == State::closed; }
  int apiLevel() const { return apiLevel_; }
  // Bytes this client holds besides its output queue: request bytes not yet
  // framed, uploads in progress, changes waiting behind a reply.
  std::size_t bufferedBytes() const;

private:
  enum class State { awaitingProto, running, closed };
  struct Replies {
    std::vector<std::vector<std::uint8_t>> frames;
    void add(std::uint16_t type, std::uint16_t reference, std::span<const std::uint8_t> body = {});
    void error(std::uint16_t reference, std::uint16_t code, const std::string& text);
  };
  struct VectorUpload {
    std::uint64_t total = 0;
    std::uint64_t received = 0;
    std::uint8_t elementType = 0;
    std::vector<std::uint8_t> data;
  };

  void handleLine(const std::string& line);
  void handleFrame(const Frame& frame);
  // Decodes and answers one request; returns the path it named (for faults).
  std::string dispatch(const Frame& frame, Replies& replies, bool queued);
  void send(Replies& replies, std::uint16_t requestType, const std::string& path);
  // Queues output that must not be lost; closes the connection instead when
  // the client has stopped reading.
  void queue(std::vector<std::uint8_t> bytes, std::chrono::milliseconds delay = {}, std::size_t chunk = 0);
  void close(bool reset);

  void doList(const Frame& f, Replies& r, JournalEntry& j, bool json);
  void doGet(const Frame& f, Replies& r, JournalEntry& j);
  void doGetAsPollData(const Frame& f, Replies& r, JournalEntry& j, bool async);
  void doSet(const Frame& f, Replies& r, JournalEntry& j);
  void doSubscribe(const Frame& f, Replies& r, JournalEntry& j, bool subscribe, bool async);
  void doVectorBlock(const Frame& f, Replies& r, JournalEntry& j);
  void doGetNodes(const Frame& f, Replies& r, JournalEntry& j);

  // Node data bodies of a node's current value (vectors may need several).
  std::vector<std::vector<std::uint8_t>> valueBodies(Node& node, bool timestamped);
  bool tolm() const { return model_.options().tolm; }

  std::uint64_t id_;
  ServerModel& model_;
  Journal& journal_;
  FaultPlan& faults_;
  Outbox& out_;
  HandlerOptions options_;
  State state_ = State::awaitingProto;
  int apiLevel_ = 1;
  std::string line_;
  FrameAssembler assembler_;
  std::set<std::string> subscribed_;
  bool inTransaction_ = false;
  std::vector<Frame> transaction_;
  std::map<std::pair<std::uint16_t, std::string>, VectorUpload> uploads_;
  bool droppingStreams_ = false;
  bool handling_ = false;
  std::vector<std::vector<std::uint8_t>> deferred_;
};

}  // namespace qorvex::simserver
