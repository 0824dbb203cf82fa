#include "simserver/capnp_server_thread.hpp"

#include <capnp/rpc-twoparty.h>
#include <kj/debug.h>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <future>
#include <list>
#include <stdexcept>
#include <thread>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace qorvex::simserver {

namespace {
// kj's executor waits on futexes that ThreadSanitizer does not see; a
// hand-off through it is marked by hand (nothing without the sanitizer).
void tsanRelease([[maybe_unused]] const void* token) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(token));
#endif
}
void tsanAcquire([[maybe_unused]] const void* token) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(token));
#endif
}
}  // namespace

class CapnpServerThread::Loop : private kj::TaskSet::ErrorHandler {
public:
  explicit Loop(Options options) : options_(std::move(options)) {
    std::promise<std::uint16_t> started;
    auto port = started.get_future();
    thread_ = std::thread([this, &started] { main(started); });
    try {
      port_ = port.get();
    } catch (...) {
      thread_.join();  // it ended as it could not listen; joinable it would end the program
      throw;
    }
  }

  ~Loop() noexcept(false) { stop(); }

  // Ends the loop and joins its thread; later calls do nothing.
  void stop() {
    if (!thread_.joinable()) return;
    executor_->executeSync([this] {
      if (stop_.get() != nullptr) stop_->fulfill();
    });
    thread_.join();
  }

  std::uint16_t port() const { return port_; }
  void run(const std::function<void()>& fn) {
    const char token = 0;
    tsanRelease(&token);
    executor_->executeSync([&] {
      tsanAcquire(&token);
      fn();
      tsanRelease(&token);
    });
    tsanAcquire(&token);
  }
  void closeConnections() {
    run([this] { connections_.clear(); });
  }
  void closeConnectionsSoon() {
    tasks_->add(kj::evalLater([this] { connections_.clear(); }));
  }

private:
  struct Connection {
    kj::Own<kj::AsyncIoStream> stream;
    kj::Own<capnp::TwoPartyVatNetwork> network;
    kj::Own<capnp::RpcSystem<capnp::rpc::twoparty::VatId>> rpc;
  };

  void taskFailed(kj::Exception&&) override {}

  void main(std::promise<std::uint16_t>& started) {
    auto io = kj::setupAsyncIo();
    kj::TaskSet tasks(*this);
    tasks_ = &tasks;
    kj::Own<kj::ConnectionReceiver> listener;
    try {
      auto address = io.provider->getNetwork().parseAddress("127.0.0.1", options_.port).wait(io.waitScope);
      listener = address->listen();
    } catch (const kj::Exception& e) {
      // A kj exception must be destroyed on the thread that threw it: its text crosses instead.
      started.set_exception(std::make_exception_ptr(std::runtime_error(e.getDescription().cStr())));
      return;
    } catch (...) {
      started.set_exception(std::current_exception());
      return;
    }
    executor_ = kj::getCurrentThreadExecutor().addRef();
    auto stop = kj::newPromiseAndFulfiller<void>();
    stop_ = kj::mv(stop.fulfiller);
    tasks.add(acceptLoop(*listener));
    if (options_.tick && options_.tickMs != 0) tasks.add(tickLoop(io.provider->getTimer()));
    if (options_.started) options_.started(io.provider->getTimer());
    started.set_value(static_cast<std::uint16_t>(listener->getPort()));
    stop.promise.wait(io.waitScope);
    connections_.clear();
    tasks_ = nullptr;
  }

  kj::Promise<void> tickLoop(kj::Timer& timer) {
    return timer.afterDelay(options_.tickMs * kj::MILLISECONDS).then([this, &timer]() {
      options_.tick();
      return tickLoop(timer);
    });
  }

  kj::Promise<void> acceptLoop(kj::ConnectionReceiver& listener) {
    return listener.accept().then([this, &listener](kj::Own<kj::AsyncIoStream>&& stream) {
      tasks_->add(serve(kj::mv(stream)));
      return acceptLoop(listener);
    });
  }

  kj::Promise<void> serve(kj::Own<kj::AsyncIoStream> stream) {
    // Replies go out at once, not held back for more bytes.
    int one = 1;
    try {
      stream->setsockopt(IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    } catch (const kj::Exception&) {
    }
    auto banner = kj::heap<std::string>(options_.banner ? options_.banner() : std::string());
    auto& stream_ = *stream;
    auto& text = *banner;
    return stream_.write(text.data(), text.size())
        .attach(kj::mv(banner))
        .then([this, stream = kj::mv(stream)]() mutable -> kj::Promise<void> {
          std::optional<std::string> nonsense;
          if (options_.garbageAfterBanner) nonsense = options_.garbageAfterBanner();
          if (nonsense) {
            auto garbage = kj::heap<std::string>(std::move(*nonsense));
            auto& g = *garbage;
            auto& s = *stream;
            return s.write(g.data(), g.size()).attach(kj::mv(garbage), kj::mv(stream));
          }
          auto& connection = connections_.emplace_back();
          connection.stream = kj::mv(stream);
          connection.network =
              kj::heap<capnp::TwoPartyVatNetwork>(*connection.stream, capnp::rpc::twoparty::Side::SERVER);
          connection.rpc = kj::heap(capnp::makeRpcServer(*connection.network, options_.bootstrap()));
          auto* self = &connection;
          return connection.network->onDisconnect().then(
              [this, self]() { connections_.remove_if([self](const Connection& c) { return &c == self; }); });
        });
  }

  Options options_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  kj::Own<const kj::Executor> executor_;
  kj::Own<kj::PromiseFulfiller<void>> stop_;
  kj::TaskSet* tasks_ = nullptr;
  std::list<Connection> connections_;
};

CapnpServerThread::CapnpServerThread(Options options) : loop_(std::make_unique<Loop>(std::move(options))) {
  port_ = loop_->port();
}

CapnpServerThread::~CapnpServerThread() = default;

void CapnpServerThread::stop() { loop_->stop(); }

void CapnpServerThread::run(const std::function<void()>& fn) { loop_->run(fn); }

void CapnpServerThread::closeConnections() { loop_->closeConnections(); }

void CapnpServerThread::closeConnectionsSoon() { loop_->closeConnectionsSoon(); }

}  // namespace qorvex::simserver
