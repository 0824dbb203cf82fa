#include "simserver/sim_server.hpp"

#include <atomic>
#include <boost/asio.hpp>
#include <deque>
#include <future>
#include <thread>

namespace qorvex::simserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

class Connection : public Outbox, public std::enable_shared_from_this<Connection> {
public:
  using Closed = std::function<void(Connection*)>;
  Connection(tcp::socket socket, const std::atomic<std::size_t>& chunking, Closed onClosed)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), chunking_(chunking), onClosed_(std::move(onClosed)) {}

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
    pendingBytes_ += bytes.size();
    queue_.push_back({std::move(bytes), Clock::now() + delay, chunk ? chunk : chunking_.load(), 0});
    pump();
  }
  void send(std::vector<std::uint8_t> bytes) { send(std::move(bytes), {}, 0); }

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

  void finish() {
    if (closed_) return;
    closed_ = true;
    boost::system::error_code ignored;
    timer_.cancel();
    if (!closing_) socket_.shutdown(tcp::socket::shutdown_both, ignored);
    else socket_.shutdown(tcp::socket::shutdown_send, ignored);
    socket_.close(ignored);
    queue_.clear();
    pendingBytes_ = 0;
    if (onClosed_) onClosed_(this);
  }

private:
  struct Pending {
    std::vector<std::uint8_t> bytes;
    Clock::time_point notBefore;
    std::size_t chunk;
    std::size_t offset;
  };

  void read() {
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(buffer_), [self](const boost::system::error_code& ec, std::size_t n) {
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
      timer_.expires_at(p.notBefore);
      timer_.async_wait([self](const boost::system::error_code& ec) {
        self->writing_ = false;
        if (!ec) self->queue_.front().notBefore = Clock::time_point{}, self->pump();
      });
      return;
    }
    std::size_t n = p.bytes.size() - p.offset;
    if (p.chunk) n = std::min(n, p.chunk);
    asio::async_write(socket_, asio::buffer(p.bytes.data() + p.offset, n), [self](const boost::system::error_code& ec, std::size_t written) {
      self->writing_ = false;
      if (self->closed_) return;
      if (ec) {
        self->finish();
        return;
      }
      Pending& front = self->queue_.front();
      front.offset += written;
      self->pendingBytes_ -= written;
      if (front.offset == front.bytes.size()) self->queue_.pop_front();
      self->pump();
    });
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  const std::atomic<std::size_t>& chunking_;
  Closed onClosed_;
  std::unique_ptr<ClientHandler> handler_;
  std::array<std::uint8_t, 65536> buffer_{};
  std::deque<Pending> queue_;
  std::size_t pendingBytes_ = 0;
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
      for (auto& c : connections_) c->handler().notifyChange(node);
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
      // Completions already queued (a tick, an accept) must not start new work.
      stopping_ = true;
      boost::system::error_code ignored;
      acceptor_.close(ignored);
      tickTimer_.cancel();
      auto connections = connections_;
      for (auto& c : connections) c->finish();
      connections_.clear();
      io_.stop();
    });
    thread_.join();
  }

  void run(const std::function<void()>& fn) {
    if (!thread_.joinable() || std::this_thread::get_id() == threadId_ || io_.stopped()) {
      fn();
      return;
    }
    std::promise<void> done;
    asio::post(io_, [&] {
      try {
        fn();
        done.set_value();
      } catch (...) {
        done.set_exception(std::current_exception());
      }
    });
    done.get_future().get();
  }

  ServerModel& model() { return model_; }
  void setSpeed(double speed) { speed_ = speed; }
  std::atomic<std::size_t>& chunking() { return chunking_; }
  std::size_t connectionCount() const { return connections_.size(); }

  void advanceNs(std::uint64_t ns) {
    model_.advance(
        ns,
        [this](const std::string& path) {
          for (auto& c : connections_)
            if (c->handler().wants(path)) return true;
          return false;
        },
        [this](const std::string& path, std::vector<std::uint8_t> body) {
          for (auto& c : connections_) c->handler().deliverStream(path, body);
        });
  }

private:
  void accept() {
    acceptor_.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
      if (stopping_) return;
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
        accept();
        return;
      }
      auto connection = std::make_shared<Connection>(std::move(socket), chunking_, [this](Connection* closed) {
        std::erase_if(connections_, [&](const auto& c) { return c.get() == closed; });
      });
      std::uint64_t id = nextId_++;
      connection->attach(std::make_unique<ClientHandler>(id, model_, journal_, faults_, *connection, options_.handler));
      connections_.push_back(connection);
      connection->start();
      accept();
    });
  }

  void scheduleTick() {
    tickTimer_.expires_after(options_.tick);
    tickTimer_.async_wait([this](const boost::system::error_code& ec) {
      if (ec || stopping_) return;
      auto now = Clock::now();
      double wallNs = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastTick_).count());
      lastTick_ = now;
      // Long stalls are not caught up at once: a bounded step per tick.
      wallNs = std::min(wallNs, 1e9);
      carryNs_ += wallNs * speed_.load();
      auto step = static_cast<std::uint64_t>(carryNs_);
      carryNs_ -= static_cast<double>(step);
      if (step) advanceNs(step);
      scheduleTick();
    });
  }

  ServerOptions options_;
  Journal& journal_;
  FaultPlan& faults_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  asio::steady_timer tickTimer_;
  ServerModel model_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::uint64_t nextId_ = 1;
  std::thread thread_;
  std::thread::id threadId_;
  Clock::time_point lastTick_;
  double carryNs_ = 0;
  std::atomic<double> speed_;
  std::atomic<std::size_t> chunking_{0};
  bool stopping_ = false;  // I/O thread only
};

SimServer::SimServer(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options), journal_, faults_)) {}

SimServer::~SimServer() { stop(); }

void SimServer::start() { port_ = impl_->start(); }

void SimServer::stop() {
  if (impl_) impl_->stop();
}

void SimServer::withModel(const std::function<void(ServerModel&)>& fn) {
  impl_->run([&] { fn(impl_->model()); });
}

void SimServer::advance(double seconds) {
  impl_->run([&] { impl_->advanceNs(static_cast<std::uint64_t>(seconds * 1e9)); });
}

void SimServer::setSpeed(double speed) { impl_->setSpeed(speed); }

void SimServer::setOutputChunking(std::size_t bytes) { impl_->chunking() = bytes; }

std::size_t SimServer::connectionCount() {
  std::size_t n = 0;
  impl_->run([&] { n = impl_->connectionCount(); });
  return n;
}

}  // namespace qorvex::simserver
