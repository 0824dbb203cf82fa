#include "simserver/sim_server.hpp"

#include <linux/sockios.h>
#include <malloc.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <future>
#include <mutex>
#include <thread>

namespace qorvex::simserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Output bytes queued for all clients (under the server's lock).
struct OutputAccount {
  std::size_t current = 0;
  std::size_t peak = 0;
  void add(std::size_t n) { current += n, peak = std::max(peak, current); }
  void remove(std::size_t n) { current -= n; }
};

// A departed client may have held up to the output cap: give it back to the
// system rather than keep it in the allocator's free lists.
constexpr std::size_t kTrimAfterBytes = 1u << 20;
// Output blocks below this size take further small output behind them.
constexpr std::size_t kJoinBelow = 64u << 10;
// One write takes the queued blocks up to these limits: a client streaming
// many paths gets every frame of a slice in one go, not one per turn of the
// event loop (which, with production behind, let its queue grow for ever).
constexpr std::size_t kGatherBlocks = 256;
constexpr std::size_t kGatherBytes = 4u << 20;

// asio's plain async_write hands the socket at most 64 KiB per system call;
// a stream slice of megabytes then costs dozens of calls, each with the
// loopback's per-call protocol work. This lets each call offer all that is left.
struct WholeGather {
  std::size_t operator()(const boost::system::error_code& ec, std::size_t) const { return ec ? 0 : kGatherBytes; }
};

class Connection : public Outbox, public std::enable_shared_from_this<Connection> {
public:
  using Closed = std::function<void(Connection*)>;
  Connection(tcp::socket socket, std::recursive_mutex& state, const std::atomic<std::size_t>& chunking, OutputAccount& account, Closed onClosed)
      : socket_(std::move(socket)), peerPort_(peerPortOf(socket_)), timer_(socket_.get_executor()), state_(state), chunking_(chunking), account_(account), onClosed_(std::move(onClosed)) {}

  void attach(std::unique_ptr<ClientHandler> handler) { handler_ = std::move(handler); }
  ClientHandler& handler() { return *handler_; }

  void start() {
    boost::system::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    std::string banner = handler_->banner();
    send(std::vector<std::uint8_t>(banner.begin(), banner.end()));
    read();
  }

  void send(std::vector<std::uint8_t> bytes, std::chrono::milliseconds delay, std::size_t chunk) override {
    if (closed_ || closing_ || bytes.empty()) return;
    if (pendingBytes_ == 0) lastProgress_ = Clock::now();
    pendingBytes_ += bytes.size();
    account_.add(bytes.size());
    peakBytes_ = std::max(peakBytes_, pendingBytes_);
    if (!chunk) chunk = chunking_.load();
    // Small replies behind others join the last queued block rather than
    // each taking a block of its own (a flood of replies that are not read
    // would otherwise cost far more than its bytes). The block being written
    // is never touched.
    if (delay.count() == 0 && bytes.size() < kJoinBelow) {
      if (Pending* back = joinableBack(chunk)) {
        back->bytes.insert(back->bytes.end(), bytes.begin(), bytes.end());
        return;
      }
    }
    queue_.push_back({std::move(bytes), Clock::now() + delay, chunk, 0, {}, 0});
    pump();
  }

  void send(std::vector<std::uint8_t> bytes) { send(std::move(bytes), {}, 0); }

  void sendFrame(const std::array<std::uint8_t, kHeaderSize>& header, std::vector<std::uint8_t> body) override {
    if (chunking_.load()) return Outbox::sendFrame(header, std::move(body));  // written in pieces: one buffer
    if (closed_ || closing_) return;
    const std::size_t size = kHeaderSize + body.size();
    if (pendingBytes_ == 0) lastProgress_ = Clock::now();
    pendingBytes_ += size;
    account_.add(size);
    peakBytes_ = std::max(peakBytes_, pendingBytes_);
    // Small frames (a slow stream's message of a slice) are packed into one
    // block: a write then carries many of them rather than a few.
    if (size < kJoinBelow / 4) {
      Pending* back = joinableBack(0);
      if (!back) {
        queue_.push_back({{}, Clock::time_point{}, 0, 0, {}, 0});
        queue_.back().bytes.reserve(kJoinBelow);
        back = &queue_.back();
      }
      back->bytes.insert(back->bytes.end(), header.begin(), header.end());
      back->bytes.insert(back->bytes.end(), body.begin(), body.end());
      pump();
      return;
    }
    queue_.push_back({std::move(body), Clock::time_point{}, 0, 0, header, kHeaderSize});
    pump();
  }

  void close(bool reset) override {
    if (closed_) return;
    if (reset) {
      boost::system::error_code ignored;
      socket_.set_option(asio::socket_base::linger(true, 0), ignored);
      finish();
      return;
    }
    closing_ = true;
    if (!writing_ && queue_.empty()) finish();
  }

  std::size_t pendingBytes() const override { return pendingBytes_; }
  std::uint16_t peerPort() const { return peerPort_; }
  // Most output this client ever had queued.
  std::size_t peakBytes() const { return peakBytes_; }
  // Whether this client has more than `bound` queued and still reads: its
  // output moved within `wait`.
  bool readsBehind(std::size_t bound, Clock::time_point now, Clock::duration wait) {
    if (closed_) return false;
    noteSocketProgress(now);
    return pendingBytes_ > bound && now - lastProgress_ < wait;
  }
  // Output also moves between our writes: a write of megabytes to a slow
  // reader waits for room in the socket, which the kernel grants in large
  // steps only, long after the reader began to make it. The kernel's send
  // queue changes with every read that lets more go out.
  void noteSocketProgress(Clock::time_point now) {
    int queued = 0;
    if (::ioctl(socket_.native_handle(), SIOCOUTQ, &queued) != 0) return;
    if (queued != socketQueued_) lastProgress_ = now;
    socketQueued_ = queued;
  }

  void finish() {
    if (closed_) return;
    closed_ = true;
    boost::system::error_code ignored;
    timer_.cancel();
    if (!closing_) socket_.shutdown(tcp::socket::shutdown_both, ignored);
    else socket_.shutdown(tcp::socket::shutdown_send, ignored);
    socket_.close(ignored);
    std::deque<Pending>().swap(queue_);
    account_.remove(pendingBytes_);
    pendingBytes_ = 0;
    if (onClosed_) onClosed_(this);
  }

private:
  struct Pending {
    std::vector<std::uint8_t> bytes;
    Clock::time_point notBefore;
    std::size_t chunk;
    std::size_t offset;  // into head, then bytes
    std::array<std::uint8_t, kHeaderSize> head{};
    std::size_t headSize = 0;  // a frame header sent in front of bytes
    std::size_t size() const { return headSize + bytes.size(); }
  };

  // The last queued block when further small output may be appended to it:
  // not being written, a plain block of the same chunking and still small.
  Pending* joinableBack(std::size_t chunk) {
    if (queue_.empty() || (writing_ && queue_.size() <= inFlight_)) return nullptr;
    Pending& back = queue_.back();
    if (back.headSize != 0 || back.chunk != chunk || back.bytes.size() >= kJoinBelow) return nullptr;
    return &back;
  }

  void read() {
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(buffer_), [self](const boost::system::error_code& ec, std::size_t n) {
      std::lock_guard lock(self->state_);
      if (self->closed_) return;
      if (ec) {
        self->finish();
        return;
      }
      self->handler_->receive(std::span<const std::uint8_t>(self->buffer_.data(), n));
      if (!self->closed_ && !self->handler_->finished()) self->read();
    });
  }

  void pump() {
    if (writing_ || closed_) return;
    if (queue_.empty()) {
      if (closing_) finish();
      return;
    }
    auto self = shared_from_this();
    Pending& p = queue_.front();
    writing_ = true;
    if (Clock::now() < p.notBefore) {
      inFlight_ = 1;  // held back: nothing joins it
      timer_.expires_at(p.notBefore);
      timer_.async_wait([self](const boost::system::error_code& ec) {
        std::lock_guard lock(self->state_);
        self->writing_ = false;
        self->inFlight_ = 0;
        if (!ec) self->queue_.front().notBefore = Clock::time_point{}, self->pump();
      });
      return;
    }
    // Blocks written in pieces go alone; others are gathered while they are due.
    buffers_.clear();
    std::size_t bytes = 0;
    inFlight_ = 0;
    const auto now = Clock::now();
    for (Pending& q : queue_) {
      if (inFlight_ == kGatherBlocks || bytes >= kGatherBytes) break;
      if (inFlight_ != 0 && (q.chunk || now < q.notBefore)) break;
      if (q.offset < q.headSize) buffers_.push_back(asio::buffer(q.head.data() + q.offset, q.headSize - q.offset));
      const std::size_t from = q.offset > q.headSize ? q.offset - q.headSize : 0;
      std::size_t n = q.bytes.size() - from;
      if (q.chunk) n = std::min(n, q.chunk);  // blocks written in pieces have no separate header
      if (n) buffers_.push_back(asio::buffer(q.bytes.data() + from, n));
      bytes += q.size() - q.offset;
      ++inFlight_;
      if (q.chunk) break;
    }
    asio::async_write(socket_, buffers_, WholeGather{}, [self](const boost::system::error_code& ec, std::size_t written) {
      std::lock_guard lock(self->state_);
      self->writing_ = false;
      self->inFlight_ = 0;
      if (self->closed_) return;
      if (ec) {
        self->finish();
        return;
      }
      self->pendingBytes_ -= written;
      self->account_.remove(written);
      if (written) self->lastProgress_ = Clock::now();
      while (written != 0) {
        Pending& front = self->queue_.front();
        const std::size_t take = std::min(written, front.size() - front.offset);
        front.offset += take;
        written -= take;
        if (front.offset == front.size()) self->queue_.pop_front();
      }
      self->pump();
    });
  }

  static std::uint16_t peerPortOf(const tcp::socket& socket) {
    boost::system::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    return ec ? 0 : peer.port();
  }

  tcp::socket socket_;
  std::uint16_t peerPort_;  // kept: the socket no longer knows it once closed
  asio::steady_timer timer_;
  std::recursive_mutex& state_;  // the server's: held by whoever runs this connection
  const std::atomic<std::size_t>& chunking_;
  OutputAccount& account_;
  Closed onClosed_;
  std::unique_ptr<ClientHandler> handler_;
  std::array<std::uint8_t, 65536> buffer_{};
  std::deque<Pending> queue_;
  std::vector<asio::const_buffer> buffers_;  // the write in flight
  std::size_t inFlight_ = 0;                 // queued blocks it covers
  std::size_t pendingBytes_ = 0;
  std::size_t peakBytes_ = 0;
  Clock::time_point lastProgress_;  // the last write, or when output was queued after none
  int socketQueued_ = 0;            // the kernel's send queue when last looked at
  bool writing_ = false;
  bool closing_ = false;
  bool closed_ = false;
};

}  // namespace

class SimServer::Impl {
public:
  Impl(ServerOptions options, Journal& journal, FaultPlan& faults)
      : options_(std::move(options)), journal_(journal), faults_(faults), acceptor_(io_), tickTimer_(io_), model_(options_.model),
        speed_(options_.speed) {
    model_.onChange = [this](const Node& node) {
      // A client that stopped reading may be closed on the way: walk a copy.
      auto connections = connections_;
      for (auto& c : connections) c->handler().notifyChange(node);
    };
  }

  std::uint16_t start() {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), options_.port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    std::uint16_t port = acceptor_.local_endpoint().port();
    accept();
    lastTick_ = Clock::now();
    scheduleTick();
    thread_ = std::thread([this] {
      threadId_ = std::this_thread::get_id();
      io_.run();
    });
    return port;
  }

  void stop() {
    if (!thread_.joinable()) return;
    asio::post(io_, [this] {
      std::lock_guard lock(state_);
      // Completions already queued (a tick, an accept) must not start new work.
      stopping_ = true;
      boost::system::error_code ignored;
      acceptor_.close(ignored);
      tickTimer_.cancel();
      auto connections = connections_;
      for (auto& c : connections) c->finish();
      connections_.clear();
      publishCount();
      io_.stop();
    });
    thread_.join();
  }

  void run(const std::function<void()>& fn) {
    if (std::this_thread::get_id() == threadId_) {
      fn();
      return;
    }
    if (!thread_.joinable() || io_.stopped()) {
      std::lock_guard lock(state_);
      fn();
      return;
    }
    std::promise<void> done;
    asio::post(io_, [&] {
      std::lock_guard lock(state_);
      try {
        fn();
        done.set_value();
      } catch (...) {
        done.set_exception(std::current_exception());
      }
    });
    done.get_future().get();
  }

  // Runs `fn` on the caller's thread while the I/O thread keeps off the state.
  void runHere(const std::function<void()>& fn) {
    std::lock_guard lock(state_);
    fn();
  }

  ServerModel& model() { return model_; }
  void setSpeed(double speed) { speed_ = speed; }
  std::atomic<std::size_t>& chunking() { return chunking_; }
  std::size_t connectionCount() const { return connections_.size(); }

  bool waitForConnectionCount(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(countMutex_);
    return countChanged_.wait_for(lock, timeout, [&] { return count_ == count; });
  }

  std::size_t bufferedBytes() const {
    std::size_t n = output_.current;
    for (const auto& c : connections_) n += c->handler().bufferedBytes();
    return n;
  }
  std::size_t peakOutputBytes() const { return output_.peak; }
  std::uint64_t pacedWaits() const { return pacedWaits_; }
  std::optional<std::size_t> queuedOutputBytes(std::uint16_t clientPort) const {
    for (const auto& c : connections_)
      if (c->peerPort() == clientPort) return c->pendingBytes();
    return std::nullopt;
  }

  void advanceNs(std::uint64_t ns, bool linkLimited = false) {
    model_.advance(
        ns,
        [this](const std::string& path) {
          for (auto& c : connections_)
            if (c->handler().wants(path)) return true;
          for (auto& [id, tap] : taps_)
            if (tap.wants(path)) return true;
          return false;
        },
        [this](const std::string& path, std::vector<std::uint8_t> body) {
          for (auto& [id, tap] : taps_)
            if (tap.wants(path)) tap.deliver(path, body);
          // Every receiver but the last gets a copy; the last takes the body.
          ClientHandler* last = nullptr;
          for (auto& c : connections_) {
            if (!c->handler().wants(path)) continue;
            if (last) last->deliverStream(path, body);
            last = &c->handler();
          }
          if (last) last->deliverStream(path, std::move(body));
        },
        linkLimited);
  }

  std::uint64_t addTap(StreamTap tap) {
    const std::uint64_t id = nextTap_++;
    taps_.emplace(id, std::move(tap));
    return id;
  }
  void removeTap(std::uint64_t id) { taps_.erase(id); }

private:
  void accept() {
    acceptor_.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
      std::lock_guard lock(state_);
      if (stopping_) return;
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
        accept();
        return;
      }
      auto connection = std::make_shared<Connection>(std::move(socket), state_, chunking_, output_, [this](Connection* closed) {
        model_.connectionClosed(closed->handler().id());
        std::erase_if(connections_, [&](const auto& c) { return c.get() == closed; });
        publishCount();
        if (closed->peakBytes() >= kTrimAfterBytes) malloc_trim(0);
      });
      std::uint64_t id = nextId_++;
      connection->attach(std::make_unique<ClientHandler>(id, model_, journal_, faults_, *connection, options_.handler));
      connections_.push_back(connection);
      publishCount();
      connection->start();
      accept();
    });
  }

  void publishCount() {
    {
      std::lock_guard lock(countMutex_);
      count_ = connections_.size();
    }
    countChanged_.notify_all();
  }

  void scheduleTick() {
    tickTimer_.expires_after(options_.tick);
    tickTimer_.async_wait([this](const boost::system::error_code& ec) {
      std::lock_guard lock(state_);
      if (ec || stopping_) return;
      produce();
    });
  }

  // A client that reads, but has more queued than the pace allows: production
  // waits for it (bounded by paceWait, after which it counts as not reading).
  bool clientReadsBehind(Clock::time_point now) const {
    const std::size_t bound = std::min(options_.paceBytes, options_.handler.maxPendingBytes / 4);
    return std::any_of(connections_.begin(), connections_.end(),
                       [&](const auto& c) { return c->readsBehind(bound, now, options_.paceWait); });
  }

  // The device clock follows the wall clock. Its data is produced in slices
  // of a few milliseconds, each handed to the sockets before the next, with
  // the requests that came in meanwhile answered in between. A device's link
  // limit still loses data in device time (a gap in the timestamps), but
  // neither a client that reads slower than the data comes nor a server that
  // falls behind by more than maxLag loses any: the device clock waits
  // instead, so every client that reads gets every sample.
  void produce() {
    if (stopping_) return;
    auto now = Clock::now();
    if (clientReadsBehind(now)) {
      // The time waited is not owed: the clock falls behind the wall clock.
      lastTick_ = now;
      ++pacedWaits_;
      scheduleTick();
      return;
    }
    double wallNs = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastTick_).count());
    lastTick_ = now;
    owedNs_ += wallNs * speed_.load();
    const double maxLagNs = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(options_.maxLag).count()) * std::max(speed_.load(), 1.0);
    if (options_.loseBeyondLag && owedNs_ > maxLagNs) model_.lose(static_cast<std::uint64_t>(owedNs_ - maxLagNs));
    owedNs_ = std::min(owedNs_, maxLagNs);
    const double sliceNs = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(options_.slice).count()) * std::max(speed_.load(), 1e-9);
    auto step = static_cast<std::uint64_t>(std::min(owedNs_, std::max(sliceNs, 1.0)));
    owedNs_ -= static_cast<double>(step);
    if (step) advanceNs(step, true);
    if (owedNs_ >= sliceNs) {
      // More is owed: come back after what is already queued (reads, writes).
      asio::post(io_, [this] {
        std::lock_guard lock(state_);
        produce();
      });
      return;
    }
    scheduleTick();
  }

  ServerOptions options_;
  Journal& journal_;
  FaultPlan& faults_;
  asio::io_context io_;
  // Everything below, the model and the connections included, is used under
  // this lock: every handler on the I/O thread takes it, and so does a caller
  // that uses the model on its own thread (no hop for a quick read or set).
  std::recursive_mutex state_;
  tcp::acceptor acceptor_;
  asio::steady_timer tickTimer_;
  ServerModel model_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::map<std::uint64_t, StreamTap> taps_;
  std::uint64_t nextTap_ = 1;
  std::uint64_t nextId_ = 1;
  std::thread thread_;
  // Set by the server thread as it starts; read by callers of run on any thread.
  std::atomic<std::thread::id> threadId_{};
  Clock::time_point lastTick_;
  double owedNs_ = 0;  // device time due and not yet produced
  std::uint64_t pacedWaits_ = 0;
  OutputAccount output_;
  std::mutex countMutex_;
  std::condition_variable countChanged_;
  std::size_t count_ = 0;
  std::atomic<double> speed_;
  std::atomic<std::size_t> chunking_{0};
  bool stopping_ = false;  // under the lock
};

SimServer::SimServer(ServerOptions options) {
  journal_.setCapacity(options.journalCapacity);
  impl_ = std::make_unique<Impl>(std::move(options), journal_, faults_);
}

SimServer::~SimServer() { stop(); }

void SimServer::start() { port_ = impl_->start(); }

void SimServer::stop() {
  if (impl_) impl_->stop();
}

void SimServer::withModel(const std::function<void(ServerModel&)>& fn) {
  impl_->run([&] { fn(impl_->model()); });
}

void SimServer::withModelHere(const std::function<void(ServerModel&)>& fn) {
  impl_->runHere([&] { fn(impl_->model()); });
}

void SimServer::advance(double seconds) {
  impl_->run([&] { impl_->advanceNs(static_cast<std::uint64_t>(seconds * 1e9)); });
}

void SimServer::setSpeed(double speed) { impl_->setSpeed(speed); }

std::uint64_t SimServer::addStreamTap(StreamTap tap) {
  std::uint64_t id = 0;
  impl_->run([&] { id = impl_->addTap(std::move(tap)); });
  return id;
}

void SimServer::removeStreamTap(std::uint64_t id) {
  impl_->run([&] { impl_->removeTap(id); });
}

void SimServer::setOutputChunking(std::size_t bytes) { impl_->chunking() = bytes; }

std::size_t SimServer::connectionCount() {
  std::size_t n = 0;
  impl_->run([&] { n = impl_->connectionCount(); });
  return n;
}

bool SimServer::waitForConnectionCount(std::size_t count, std::chrono::milliseconds timeout) {
  return impl_->waitForConnectionCount(count, timeout);
}

std::size_t SimServer::bufferedBytes() {
  std::size_t n = 0;
  impl_->run([&] { n = impl_->bufferedBytes(); });
  return n;
}

std::size_t SimServer::peakOutputBytes() {
  std::size_t n = 0;
  impl_->run([&] { n = impl_->peakOutputBytes(); });
  return n;
}

std::uint64_t SimServer::pacedWaits() {
  std::uint64_t n = 0;
  impl_->run([&] { n = impl_->pacedWaits(); });
  return n;
}

std::optional<std::size_t> SimServer::queuedOutputBytes(std::uint16_t clientPort) {
  std::optional<std::size_t> n;
  impl_->runHere([&] { n = impl_->queuedOutputBytes(clientPort); });
  return n;
}

}  // namespace qorvex::simserver
