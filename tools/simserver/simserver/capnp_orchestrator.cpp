#include "simserver/capnp_orchestrator.hpp"

#include <atomic>
#include <optional>

#include "qorvex/orchestrator/orchestrator.capnp.h"
#include "simserver/capnp_server_thread.hpp"

namespace qorvex::simserver {

namespace {
using qorvex_capnp::Orchestrator;
}

std::string orchestratorBannerText() {
  std::string banner(256, ' ');
  const std::string json = R"({"kind": "orchestrator", "protocol": "capnp"})";
  banner.replace(0, json.size() + 1, json + "\n");
  return banner;
}

class CapnpOrchestrator::Impl {
public:
  Impl(std::map<std::string, KernelEntry> table, KernelEntry self, std::uint16_t port)
      : table_(std::move(table)), self_(std::move(self)) {
    CapnpServerThread::Options o;
    o.port = port;
    o.banner = [] { return orchestratorBannerText(); };
    o.bootstrap = [this]() -> capnp::Capability::Client { return kj::heap<Server>(*this); };
    o.started = [this](kj::Timer& timer) { timer_ = &timer; };
    thread_ = std::make_unique<CapnpServerThread>(std::move(o));
  }
  // The loop stops before any member goes: a call still being answered reads
  // `thread_` (a close fault) and the tables.
  ~Impl() { thread_->stop(); }

  std::uint16_t port() const { return thread_->port(); }
  void setFaults(const OrchestratorFaults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
  }
  std::size_t calls() const { return calls_; }
  std::vector<KernelInfoRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void setKernel(const std::string& device, const KernelEntry& entry) {
    std::lock_guard lock(mutex_);
    table_[device] = entry;
  }

private:
  class Server final : public Orchestrator::Server {
  public:
    explicit Server(Impl& impl) : impl_(impl) {}

  protected:
    kj::Promise<void> getKernelInfo(GetKernelInfoContext context) override {
      ++impl_.calls_;
      std::string device = context.getParams().getDevice().getDeviceId();
      const auto settings = context.getParams().getDevConnSettings();
      static const char* const kInterfaces[] = {"none", "usb", "ip", "pcie", "unknown"};
      const auto interface = static_cast<unsigned>(settings.getInterface());
      {
        std::lock_guard lock(impl_.mutex_);
        impl_.requests_.push_back(
            {device, interface < 5 ? kInterfaces[interface] : "?", settings.getDisableKernelAutoLaunch()});
      }
      for (auto& c : device) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return impl_.answer(false, [this, device, context]() mutable {
        std::optional<KernelEntry> entry;
        {
          std::lock_guard lock(impl_.mutex_);
          auto it = impl_.table_.find(device);
          if (it != impl_.table_.end()) entry = it->second;
        }
        if (impl_.faultyAnswer(context.getResults(), false)) return;
        auto result = context.getResults().initResult();
        if (!entry) {
          auto error = result.initErr();
          error.setCode(Orchestrator::ErrorCode::DEVICE_NOT_FOUND);
          error.setMessage("Device " + device + " not found.");
          return;
        }
        impl_.describe(*entry, result.initOk());
      });
    }

    kj::Promise<void> getSelfKernelInfo(GetSelfKernelInfoContext context) override {
      ++impl_.calls_;
      return impl_.answer(true, [this, context]() mutable {
        if (impl_.faultyAnswer(context.getResults(), true)) return;
        impl_.describe(impl_.self_, context.getResults().initResult().initOk());
      });
    }

  private:
    Impl& impl_;
  };

  OrchestratorFaults faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
  }

  // Runs `reply` to fill the answer, unless a fault delays it or closes the
  // connection instead.
  template <typename Reply>
  kj::Promise<void> answer(bool self, Reply reply) {
    const OrchestratorFaults f = faults();
    const bool applies = !self || f.includeSelf;
    if (applies && f.closeOnCall) {
      thread_->closeConnectionsSoon();
      return kj::NEVER_DONE;
    }
    if (applies && f.delay.count() > 0 && timer_ != nullptr)
      return timer_->afterDelay(f.delay.count() * kj::MILLISECONDS).then([reply]() mutable { reply(); });
    reply();
    return kj::READY_NOW;
  }

  // Fills an answer without a result, or with `err`, when a fault asks so.
  template <typename Results>
  bool faultyAnswer(Results results, bool self) {
    const OrchestratorFaults f = faults();
    if (self && !f.includeSelf) return false;
    if (f.withoutResult) return true;
    if (!f.errorCode) return false;
    auto error = results.initResult().initErr();
    error.setCode(static_cast<Orchestrator::ErrorCode>(*f.errorCode));
    error.setMessage(f.errorMessage);
    return true;
  }

  void describe(const KernelEntry& entry, qorvex_capnp::KernelDescriptor::Builder out) {
    OrchestratorFaults faults;
    {
      std::lock_guard lock(mutex_);
      faults = faults_;
    }
    out.setHost(faults.oversizedHostBytes ? std::string(faults.oversizedHostBytes, 'h') : entry.host);
    out.setPort(entry.port);
    out.setProtocol(static_cast<qorvex_capnp::ClientWireProtocol>(
        faults.protocol ? *faults.protocol : static_cast<std::uint16_t>(entry.capnp ? 1 : 0)));
    out.setSessionProtocolVersion(entry.sessionProtocolVersion);
    const std::size_t uidBytes = faults.uidBytes ? *faults.uidBytes : entry.uid.size();
    auto uid = out.initUid(static_cast<unsigned>(uidBytes));
    for (std::size_t i = 0; i < uidBytes && i < entry.uid.size(); ++i) uid[i] = entry.uid[i];
  }

  std::map<std::string, KernelEntry> table_;
  KernelEntry self_;
  mutable std::mutex mutex_;
  OrchestratorFaults faults_;
  std::vector<KernelInfoRequest> requests_;
  kj::Timer* timer_ = nullptr;
  std::atomic<std::size_t> calls_{0};
  std::unique_ptr<CapnpServerThread> thread_;
};

CapnpOrchestrator::CapnpOrchestrator(std::map<std::string, KernelEntry> table, KernelEntry self, std::uint16_t port)
    : impl_(std::make_unique<Impl>(std::move(table), std::move(self), port)) {}
CapnpOrchestrator::~CapnpOrchestrator() = default;
std::uint16_t CapnpOrchestrator::port() const { return impl_->port(); }
void CapnpOrchestrator::setFaults(const OrchestratorFaults& faults) { impl_->setFaults(faults); }
std::size_t CapnpOrchestrator::callCount() const { return impl_->calls(); }
std::vector<KernelInfoRequest> CapnpOrchestrator::requests() const { return impl_->requests(); }
void CapnpOrchestrator::setKernel(const std::string& device, const KernelEntry& entry) {
  impl_->setKernel(device, entry);
}

}  // namespace qorvex::simserver
