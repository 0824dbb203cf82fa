#include "simserver/capnp_orchestrator.hpp"

#include <atomic>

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
    thread_ = std::make_unique<CapnpServerThread>(std::move(o));
  }
  ~Impl() { thread_.reset(); }

  std::uint16_t port() const { return thread_->port(); }
  void setFaults(const OrchestratorFaults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
  }
  std::size_t calls() const { return calls_; }

private:
  class Server final : public Orchestrator::Server {
  public:
    explicit Server(Impl& impl) : impl_(impl) {}

  protected:
    kj::Promise<void> getKernelInfo(GetKernelInfoContext context) override {
      ++impl_.calls_;
      std::string device = context.getParams().getDevice().getDeviceId();
      for (auto& c : device) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      auto result = context.getResults().initResult();
      auto it = impl_.table_.find(device);
      if (it == impl_.table_.end()) {
        auto error = result.initErr();
        error.setCode(Orchestrator::ErrorCode::DEVICE_NOT_FOUND);
        error.setMessage("Device " + device + " not found.");
        return kj::READY_NOW;
      }
      impl_.describe(it->second, result.initOk());
      return kj::READY_NOW;
    }

    kj::Promise<void> getSelfKernelInfo(GetSelfKernelInfoContext context) override {
      ++impl_.calls_;
      impl_.describe(impl_.self_, context.getResults().initResult().initOk());
      return kj::READY_NOW;
    }

  private:
    Impl& impl_;
  };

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
  std::mutex mutex_;
  OrchestratorFaults faults_;
  std::atomic<std::size_t> calls_{0};
  std::unique_ptr<CapnpServerThread> thread_;
};

CapnpOrchestrator::CapnpOrchestrator(std::map<std::string, KernelEntry> table, KernelEntry self, std::uint16_t port)
    : impl_(std::make_unique<Impl>(std::move(table), std::move(self), port)) {}
CapnpOrchestrator::~CapnpOrchestrator() = default;
std::uint16_t CapnpOrchestrator::port() const { return impl_->port(); }
void CapnpOrchestrator::setFaults(const OrchestratorFaults& faults) { impl_->setFaults(faults); }
std::size_t CapnpOrchestrator::callCount() const { return impl_->calls(); }

}  // namespace qorvex::simserver
