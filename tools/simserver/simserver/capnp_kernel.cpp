#include "simserver/capnp_kernel.hpp"

#include <capnp/message.h>
#include <capnp/serialize.h>
#include <kj/debug.h>

#include <deque>
#include <map>
#include <sstream>

#include "qorvex/result_codes.h"
#include "qorvex/session/session_protocol.capnp.h"
#include "simserver/byte_codec.hpp"
#include "simserver/capnp_server_thread.hpp"
#include "simserver/node_props_json.hpp"
#include "simserver/sim_server.hpp"

namespace qorvex::simserver {

namespace {

using qorvex_capnp::Session;
using qorvex_capnp::Value;

std::string hex(capnp::Data::Reader data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : data) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string valueText(Value::Reader value) {
  std::ostringstream out;
  switch (value.which()) {
    case Value::INT64: out << value.getInt64(); break;
    case Value::DOUBLE: out << value.getDouble(); break;
    case Value::COMPLEX: out << value.getComplex().getReal() << "," << value.getComplex().getImag(); break;
    case Value::STRING: out << value.getString().cStr(); break;
    case Value::VECTOR_DATA:
      out << static_cast<int>(value.getVectorData().getVectorElementType()) << ":"
          << value.getVectorData().getData().size();
      break;
  }
  return out.str();
}

// One vector of a stream being assembled from its node data bodies.
struct PendingVector {
  std::uint64_t timestamp = 0;
  std::uint16_t valueType = 0;
  std::uint8_t elementType = 0;
  std::uint32_t headerInfo = 0;
  std::vector<std::uint8_t> bytes;
};

struct StreamedVector {
  std::string path;
  PendingVector vector;
};

}  // namespace

std::string kernelBannerText() {
  std::string banner(256, ' ');
  const std::string json = R"({"kind": "zol", "protocol": "capnp"})";
  banner.replace(0, json.size() + 1, json + "\n");
  return banner;
}

void KernelJournal::append(KernelCall call) {
  {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(call));
  }
  changed_.notify_all();
}

std::vector<KernelCall> KernelJournal::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::size_t KernelJournal::count(const std::string& method) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& e : entries_) n += e.method == method;
  return n;
}

bool KernelJournal::waitFor(const std::function<bool(const std::vector<KernelCall>&)>& predicate,
                            std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return predicate(entries_); });
}

void KernelJournal::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

class CapnpKernel::Impl {
public:
  Impl(SimServer& server, KernelOptions options) : server_(server), options_(std::move(options)) {
    tap_ = server_.addStreamTap(StreamTap{[this](const std::string& path) {
                                            std::lock_guard lock(streamMutex_);
                                            return wanted_.count(path) != 0;
                                          },
                                          [this](const std::string& path, const std::vector<std::uint8_t>& body) {
                                            std::lock_guard lock(streamMutex_);
                                            bodies_.emplace_back(path, body);
                                          }});
    CapnpServerThread::Options o;
    o.port = options_.port;
    o.banner = [this] {
      std::lock_guard lock(faultMutex_);
      return faults_.banner ? *faults_.banner : kernelBannerText();
    };
    o.garbageAfterBanner = [this] {
      std::lock_guard lock(faultMutex_);
      return faults_.garbageAfterBanner;
    };
    o.bootstrap = [this]() -> capnp::Capability::Client { return kj::heap<SessionImpl>(*this); };
    o.tick = [this] { pump(); };
    o.tickMs = options_.pumpMs;
    o.started = [this](kj::Timer& timer) { timer_ = &timer; };
    thread_ = std::make_unique<CapnpServerThread>(std::move(o));
  }

  ~Impl() {
    server_.removeStreamTap(tap_);
    thread_->run([this] { subscriptions_.clear(); });
    // Stopped, not reset: a call still being answered reads `thread_`.
    thread_->stop();
  }

  std::uint16_t port() const { return thread_->port(); }
  KernelJournal& journal() { return journal_; }
  void withFaults(const std::function<void(KernelFaults&)>& change) {
    std::lock_guard lock(faultMutex_);
    change(faults_);
  }
  KernelFaults faults() {
    std::lock_guard lock(faultMutex_);
    return faults_;
  }
  void closeConnections() { thread_->closeConnections(); }
  std::size_t subscriptionCount() {
    std::size_t n = 0;
    thread_->run([&] { n = subscriptions_.size(); });
    return n;
  }

  void streamRaw(const std::string& path, const std::vector<std::vector<std::uint8_t>>& values) {
    thread_->run([&] {
      for (auto& subscription : subscriptions_) {
        if (subscription.path != path) continue;
        auto request = subscription.handle.sendValuesRequest();
        auto list = request.initValues(static_cast<unsigned>(values.size()));
        for (unsigned i = 0; i < values.size(); ++i) {
          kj::ArrayPtr<const capnp::word> words(reinterpret_cast<const capnp::word*>(values[i].data()),
                                                values[i].size() / sizeof(capnp::word));
          capnp::FlatArrayMessageReader reader(words);
          list.setWithCaveats(i, reader.getRoot<qorvex_capnp::AnnotatedValue>());
        }
        send(subscription, kj::mv(request));
      }
    });
  }

private:
  struct Subscription {
    std::string path;
    std::string client;
    qorvex_capnp::StreamingHandle::Client handle;
  };

  class SessionImpl final : public Session::Server {
  public:
    explicit SessionImpl(Impl& kernel) : kernel_(kernel) {}

  protected:
    kj::Promise<void> listNodes(ListNodesContext context) override {
      auto params = context.getParams();
      const std::string expression = kernel_.absolute(params.getPathExpression());
      const std::string client = hex(params.getClient());
      kernel_.journal_.append({"listNodes", client, params.getPathExpression(), params.getFlags(), -1, "", ""});
      // A kernel lists streams as nodes one can get (the subscription of a
      // leaf asks with getonly), unlike the binmsg server.
      const std::uint32_t flags = params.getFlags() & ~std::uint32_t{listflag::getOnly};
      return kernel_.answer("listNodes", [this, context, expression, client, flags]() mutable {
        std::vector<std::string> names;
        kernel_.withModel([&](ServerModel& model) { names = kernel_.list(model.tree(), expression, flags, client); });
        auto paths = context.getResults().initPaths(static_cast<unsigned>(names.size()));
        for (unsigned i = 0; i < names.size(); ++i) paths.set(i, names[i]);
      });
    }

    kj::Promise<void> listNodesJson(ListNodesJsonContext context) override {
      auto params = context.getParams();
      const std::string expression = kernel_.absolute(params.getPathExpression());
      const std::string client = hex(params.getClient());
      kernel_.journal_.append({"listNodesJson", client, params.getPathExpression(), params.getFlags(), -1, "", ""});
      return kernel_.answer("listNodesJson", [this, context, expression, client, flags = params.getFlags()]() mutable {
        std::string text;
        kernel_.withModel([&](ServerModel& model) {
          auto names =
              model.tree().list(expression, flags | listflag::recursive | listflag::absolute | listflag::leavesOnly,
                                [&](const std::string& p) { return kernel_.subscribed(client, p); });
          text = nodePropsJson(model.tree(), names);
        });
        context.getResults().setNodeProps(text);
      });
    }

    kj::Promise<void> getValues(GetValuesContext context) override {
      std::vector<std::string> paths;
      std::string joined;
      for (auto p : context.getParams().getPaths()) {
        paths.emplace_back(p.cStr());
        joined += (joined.empty() ? "" : ",") + paths.back();
      }
      kernel_.journal_.append({"getValues", "", joined, 0, -1, "", ""});
      return kernel_.answer("getValues", [this, context, paths]() mutable {
        const KernelFaults faults = kernel_.faults();
        if (faults.getWithoutResult) return;
        auto results = context.getResults().initResult(static_cast<unsigned>(paths.size()));
        kernel_.withModel([&](ServerModel& model) {
          for (unsigned i = 0; i < paths.size(); ++i) {
            const std::string path = kernel_.absolute(paths[i]);
            auto entry = results[i];
            if (auto e = faults.errorPaths.find(path); e != faults.errorPaths.end()) {
              auto error = entry.initErr();
              error.setCode(e->second.first);
              error.setMessage(e->second.second);
              continue;
            }
            Node* node = model.tree().find(path);
            if (!node) {
              auto error = entry.initErr();
              error.setCode(QX_WARNING_NOTFOUND);
              error.setMessage("Path " + path + " not found.");
              continue;
            }
            model.refresh(*node);
            auto value = entry.initOk();
            value.initMetadata().setTimestamp(node->value.timestamp);
            value.getMetadata().setPath(node->spec.path);
            if (!fillValue(*node, value.initValue())) {
              auto error = entry.initErr();
              error.setCode(QX_ERROR_GENERAL);
              error.setMessage("Node " + node->spec.path + " has no value of its own.");
            }
          }
        });
      });
    }

    kj::Promise<void> setValue(SetValueContext context) override {
      auto params = context.getParams();
      const std::string path = kernel_.absolute(params.getPath());
      kernel_.journal_.append(
          {"setValue", "", params.getPath(), 0, static_cast<int>(params.getMode()), valueText(params.getValue()), ""});
      return kernel_.answer("setValue", [this, context, path]() mutable {
        const KernelFaults faults = kernel_.faults();
        if (faults.setWithoutResult) return;
        auto result = context.getResults().initResult();
        if (auto e = faults.errorPaths.find(path); e != faults.errorPaths.end()) {
          auto error = result.initErr();
          error.setCode(e->second.first);
          error.setMessage(e->second.second);
          return;
        }
        const Value::Reader value = context.getParams().getValue();
        SetOutcome outcome;
        kernel_.withModel([&](ServerModel& model) { outcome = applySet(model, path, value); });
        if (outcome.result == SetOutcome::Result::applied) {
          result.initOk();
          return;
        }
        auto error = result.initErr();
        switch (outcome.result) {
          case SetOutcome::Result::notFound:
            error.setCode(QX_WARNING_NOTFOUND);
            error.setMessage("Path " + path + " not found.");
            break;
          case SetOutcome::Result::typeMismatch:
            error.setCode(QX_ERROR_GENERAL);
            error.setMessage("Value of the wrong type for " + path + ".");
            break;
          default:
            error.setCode(outcome.errorCode != 0 ? std::uint32_t{outcome.errorCode} : std::uint32_t{QX_ERROR_GENERAL});
            error.setMessage(outcome.errorText.empty() ? "Set refused." : outcome.errorText);
        }
      });
    }

    kj::Promise<void> subscribe(SubscribeContext context) override {
      auto subscription = context.getParams().getSubscription();
      const std::string path = kernel_.absolute(subscription.getPath());
      const std::string client = hex(subscription.getSubscriberId());
      kernel_.journal_.append({"subscribe", client, subscription.getPath(), 0, -1, "", ""});
      auto handle = subscription.getStreamingHandle();
      return kernel_.answer("subscribe", [this, context, path, client, handle]() mutable {
        std::string refusal;
        kernel_.withModel([&](ServerModel& model) {
          const Node* node = model.tree().find(path);
          if (!node) {
            refusal = "Path " + path + " not found.";
            return;
          }
          if (!isStreaming(node->spec.kind)) return;
          const Instrument* instrument = model.instrumentFor(path);
          if (node->spec.kind != NodeKind::demodSample || !instrument || !instrument->spec().demodVectors)
            refusal = "The stream " + path + " has no value this protocol can carry.";
        });
        auto result = context.getResults().initResult();
        if (!refusal.empty()) {
          auto error = result.initErr();
          error.setCode(refusal.rfind("Path", 0) == 0 ? QX_WARNING_NOTFOUND : QX_ERROR_GENERAL);
          error.setMessage(refusal);
          return;
        }
        kernel_.addSubscription(path, client, handle);
        result.initOk();
      });
    }

    kj::Promise<void> unsubscribe(UnsubscribeContext context) override {
      auto params = context.getParams();
      const std::string client = hex(params.getSubscriberId());
      std::vector<std::string> paths;
      std::string joined;
      for (auto p : params.getPaths()) {
        paths.push_back(kernel_.absolute(p));
        joined += (joined.empty() ? "" : ",") + std::string(p.cStr());
      }
      kernel_.journal_.append({"unsubscribe", client, joined, 0, -1, "", ""});
      return kernel_.answer("unsubscribe", [this, client, paths]() {
        if (kernel_.faults().streamAfterUnsubscribe) return;
        for (const auto& p : paths) kernel_.removeSubscription(p, client);
      });
    }

    kj::Promise<void> disconnectDevice(DisconnectDeviceContext) override {
      kernel_.journal_.append({"disconnectDevice", "", "", 0, -1, "", ""});
      return kernel_.answer("disconnectDevice", [] {});
    }

  private:
    static bool fillValue(const Node& node, Value::Builder value) {
      const NodeValue& v = node.value;
      switch (node.spec.kind) {
        case NodeKind::doubleValue: value.setDouble(v.number); return true;
        case NodeKind::integerValue:
        case NodeKind::program: value.setInt64(v.integer); return true;
        case NodeKind::complex: {
          auto c = value.initComplex();
          c.setReal(v.complex.real());
          c.setImag(v.complex.imag());
          return true;
        }
        case NodeKind::string: value.setString(v.text); return true;
        case NodeKind::vector: {
          auto vector = value.initVectorData();
          vector.setValueType(67);
          vector.setVectorElementType(static_cast<std::uint8_t>(v.elementType));
          vector.setData(kj::arrayPtr(v.vector.data(), v.vector.size()));
          return true;
        }
        default: return false;
      }
    }

    static SetOutcome applySet(ServerModel& model, const std::string& path, Value::Reader value) {
      SetValue v;
      switch (value.which()) {
        case Value::INT64:
          v.kind = SetValue::Kind::integer;
          v.integer = value.getInt64();
          break;
        case Value::DOUBLE:
          v.kind = SetValue::Kind::number;
          v.number = value.getDouble();
          break;
        case Value::COMPLEX:
          v.kind = SetValue::Kind::complex;
          v.complex = {value.getComplex().getReal(), value.getComplex().getImag()};
          break;
        case Value::STRING:
          v.kind = SetValue::Kind::bytes;
          v.bytes = value.getString().cStr();
          break;
        case Value::VECTOR_DATA: {
          auto data = value.getVectorData().getData();
          return model.setVector(path, value.getVectorData().getVectorElementType(),
                                 std::vector<std::uint8_t>(data.begin(), data.end()));
        }
        default: {
          SetOutcome out;
          out.result = SetOutcome::Result::typeMismatch;
          return out;
        }
      }
      return model.set(path, v);
    }

    Impl& kernel_;
  };

  // Runs `reply` to fill the answer, unless a fault drops, delays or closes it.
  template <typename Reply>
  kj::Promise<void> answer(const std::string& method, Reply reply) {
    const KernelFaults faults = this->faults();
    if (faults.closeOnCall.count(method) != 0) {
      thread_->closeConnectionsSoon();
      return kj::NEVER_DONE;
    }
    if (faults.dropAnswers.count(method) != 0) return kj::NEVER_DONE;
    if (faults.delayAnswers.count(method) != 0 && timer_ != nullptr) {
      return timer_->afterDelay(faults.delay.count() * kj::MILLISECONDS).then([reply]() mutable { reply(); });
    }
    reply();
    return kj::READY_NOW;
  }

  // Calls use the model on this loop's thread under the server's lock; a hop
  // to the server's own thread is kept as the baseline it replaced.
  void withModel(const std::function<void(ServerModel&)>& fn) {
    if (options_.hopToServerThread) server_.withModel(fn);
    else server_.withModelHere(fn);
  }

  std::vector<std::string> list(const NodeTree& tree, const std::string& expression, std::uint32_t flags,
                                const std::string& client) const {
    return tree.list(expression, flags, [&](const std::string& p) { return subscribed(client, p); });
  }

  std::string absolute(capnp::Text::Reader text) const { return absolute(std::string(text.cStr())); }
  std::string absolute(const std::string& text) const {
    if (const auto comma = text.find(','); comma != std::string::npos)
      return absolute(text.substr(0, comma)) + "," + absolute(text.substr(comma + 1));
    if (!text.empty() && text.front() != '/' && !options_.devices.empty())
      return "/" + options_.devices.front() + "/" + text;
    return text;
  }

  bool subscribed(const std::string& client, const std::string& path) const {
    for (const auto& s : subscriptions_)
      if (s.client == client && s.path == path) return true;
    return false;
  }

  void addSubscription(const std::string& path, const std::string& client,
                       qorvex_capnp::StreamingHandle::Client handle) {
    subscriptions_.push_back({path, client, kj::mv(handle)});
    publishWanted();
  }

  void removeSubscription(const std::string& path, const std::string& client) {
    std::erase_if(subscriptions_, [&](const Subscription& s) { return s.path == path && s.client == client; });
    publishWanted();
  }

  void publishWanted() {
    std::set<std::string> wanted;
    for (const auto& s : subscriptions_) wanted.insert(s.path);
    std::lock_guard lock(streamMutex_);
    wanted_ = std::move(wanted);
  }

  template <typename Request>
  void send(Subscription& subscription, Request&& request) {
    const std::string path = subscription.path;
    const std::string client = subscription.client;
    sends_.add(request.send().catch_([this, path, client](kj::Exception&& e) {
      // The client refuses: its subscription has ended.
      journal_.append({"sendValues", client, path, 0, -1, "", e.getDescription().cStr()});
      removeSubscription(path, client);
    }));
  }

  // Turns the node data bodies the devices emitted into vectors and streams them.
  void pump() {
    std::deque<std::pair<std::string, std::vector<std::uint8_t>>> bodies;
    {
      std::lock_guard lock(streamMutex_);
      bodies.swap(bodies_);
    }
    if (bodies.empty()) return;
    std::vector<StreamedVector> complete;
    for (auto& [path, body] : bodies) decode(path, body, complete);
    const KernelFaults faults = this->faults();
    for (auto& subscription : subscriptions_) {
      std::vector<const StreamedVector*> mine;
      for (const auto& v : complete)
        if (v.path == subscription.path) mine.push_back(&v);
      if (mine.empty()) continue;
      auto request = subscription.handle.sendValuesRequest();
      auto list = request.initValues(static_cast<unsigned>(mine.size()));
      for (unsigned i = 0; i < mine.size(); ++i) {
        auto value = list[i];
        value.initMetadata().setTimestamp(mine[i]->vector.timestamp);
        value.getMetadata().setPath(mine[i]->path);
        auto vector = value.initValue().initVectorData();
        vector.setValueType(mine[i]->vector.valueType);
        vector.setVectorElementType(faults.streamElementType ? *faults.streamElementType : mine[i]->vector.elementType);
        vector.setExtraHeaderInfo(mine[i]->vector.headerInfo);
        vector.setData(kj::arrayPtr(mine[i]->vector.bytes.data(), mine[i]->vector.bytes.size()));
      }
      send(subscription, kj::mv(request));
    }
  }

  void decode(const std::string& path, const std::vector<std::uint8_t>& body, std::vector<StreamedVector>& complete) {
    try {
      ByteReader in(body);
      const std::uint16_t type = in.u16();
      in.u32();
      in.string();
      if (type != 67 && type != 72) return;
      const std::uint64_t timestamp = in.u64();
      const std::uint16_t length = in.u16();
      const std::uint32_t frames = in.u32();
      const std::uint32_t index = in.u32();
      const std::uint32_t elementType = in.u32();
      in.u32();
      in.u32();
      in.u32();
      in.u32();
      const std::uint32_t headerInfo = in.u32();
      const std::size_t bytes = length >= 32 ? length - 32 : 0;
      const std::uint8_t* payload = in.take(bytes);
      PendingVector& pending = pending_[path];
      if (index == 0) {
        pending = PendingVector{timestamp, type, static_cast<std::uint8_t>(elementType), headerInfo, {}};
      }
      pending.bytes.insert(pending.bytes.end(), payload, payload + bytes);
      if (index + 1 == frames) {
        complete.push_back({path, std::move(pending)});
        pending_.erase(path);
      }
    } catch (const MalformedMessage&) {
    }
  }

  SimServer& server_;
  KernelOptions options_;
  KernelJournal journal_;
  std::mutex faultMutex_;
  KernelFaults faults_;
  std::mutex streamMutex_;
  std::set<std::string> wanted_;
  std::deque<std::pair<std::string, std::vector<std::uint8_t>>> bodies_;
  std::uint64_t tap_ = 0;
  // Loop thread only.
  std::vector<Subscription> subscriptions_;
  std::map<std::string, PendingVector> pending_;
  kj::Timer* timer_ = nullptr;
  class SendErrors : public kj::TaskSet::ErrorHandler {
    void taskFailed(kj::Exception&&) override {}
  } sendErrors_;
  kj::TaskSet sends_{sendErrors_};
  std::unique_ptr<CapnpServerThread> thread_;
};

CapnpKernel::CapnpKernel(SimServer& server, KernelOptions options)
    : impl_(std::make_unique<Impl>(server, std::move(options))) {}
CapnpKernel::~CapnpKernel() = default;
std::uint16_t CapnpKernel::port() const { return impl_->port(); }
KernelJournal& CapnpKernel::journal() { return impl_->journal(); }
void CapnpKernel::withFaults(const std::function<void(KernelFaults&)>& change) { impl_->withFaults(change); }
void CapnpKernel::closeConnections() { impl_->closeConnections(); }
std::size_t CapnpKernel::subscriptionCount() const { return impl_->subscriptionCount(); }
void CapnpKernel::streamRaw(const std::string& path, const std::vector<std::vector<std::uint8_t>>& values) {
  impl_->streamRaw(path, values);
}

}  // namespace qorvex::simserver
