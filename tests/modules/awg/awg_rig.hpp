#pragma once
// A simulated server with waveform generators (stopped clock), a session
// for direct node access and an AWG module on a session of its own, with a
// stand-in compiler and a data directory of its own.
#include "modules/awg/awg_module.hpp"
#include "modules/sweeper/sim_session_fixture.hpp"
#include "modules/awg/fake_compiler.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "simserver/sim_server.hpp"
#include "support/temp_dir.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/node_path.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qorvex::test {

inline simserver::DeviceSpec awgDevice(const std::string& type, const std::string& id, const std::string& options = "") {
  auto d = simserver::makeDevice(type, id);
  if (!options.empty()) d.options = options;
  return d;
}

class AwgRig {
public:
  explicit AwgRig(std::vector<simserver::DeviceSpec> devices, simserver::AwgUploadOptions awg = {}) {
    simserver::ServerOptions options;
    options.speed = 0;
    options.model.devices = std::move(devices);
    options.model.awg = awg;
    server = std::make_unique<simserver::SimServer>(options);
    server->start();
    device = connectSession(*server);
    session = connectSession(*server);
    compilerLog = std::make_shared<FakeCompilerLog>();
    module = AwgModule::makeShared(carrier, *session, dir.str(), "");
    module->setCompilerMaker(fakeCompilerMaker(compilerLog, behaviour));
    module->setUploadPolling(std::chrono::milliseconds(0), 101);
    module->start();
  }
  ~AwgRig() {
    module->stop();
    module->join();
    module.reset();
    session->disconnect();
    device->disconnect();
  }

  // Replaces the stand-in compiler's behaviour for the next runs.
  void setBehaviour(FakeCompilerBehaviour b) {
    behaviour = std::move(b);
    module->setCompilerMaker(fakeCompilerMaker(compilerLog, behaviour));
  }

  // Waits for the module's action to end: `elf/upload`, `compiler/start` and
  // the source string are reset by the step that ran it.
  bool waitForStatus(const std::string& path, std::int64_t value, std::chrono::seconds limit = std::chrono::seconds(20)) {
    return waitUntil([&] { return module->getInt(path) == value; }, limit);
  }
  bool waitForStatusNot(const std::string& path, std::int64_t value, std::chrono::seconds limit = std::chrono::seconds(20)) {
    return waitUntil([&] { return module->getInt(path) != value; }, limit);
  }

  bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
    return test::waitUntil(condition, limit);
  }
  // A compile started through `compiler/start` has ended: its step publishes
  // the status first and resets `compiler/start` last.
  bool waitUntilStartedCompileEnds() {
    return waitUntil([&] { return module->getInt("compiler/status") != -1 && module->getInt("compiler/start") == 0; });
  }
  // An action with upload has ended: the upload (or the compile before it)
  // has reported, and the step that ran it has reset the source string.
  bool waitUntilUploadEnds() {
    return waitUntil([&] {
      const auto elf = module->getInt("elf/status");
      return (module->getInt("compiler/status") == 1 || elf == 0 || elf == 1) &&
             module->getString("compiler/sourcestring").empty();
    });
  }

  std::vector<std::string> statusLines() {
    std::vector<std::string> lines;
    std::string text = module->getString("compiler/statusstring");
    std::size_t start = 0;
    while (start <= text.size()) {
      const auto end = text.find('\n', start);
      lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }

  std::filesystem::path elfDir() const { return dir / "awg" / "elf"; }

  // The bytes the simulated device holds in a vector node.
  std::vector<std::uint8_t> stored(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    server->withModel([&](simserver::ServerModel& m) {
      if (auto* n = m.tree().find(path)) bytes = n->value.vector;
    });
    return bytes;
  }
  void setNode(const std::string& path, std::int64_t value) {
    server->withModel([&](simserver::ServerModel& m) {
      if (auto* n = m.tree().find(path)) n->value.integer = value;
    });
  }
  void setText(const std::string& path, const std::string& value) {
    server->withModel([&](simserver::ServerModel& m) {
      if (auto* n = m.tree().find(path)) n->value.text = value;
    });
  }

  threading::ExceptionCarrier carrier{64};
  TempDir dir;
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<ClientSession> device;
  std::unique_ptr<ClientSession> session;
  std::shared_ptr<FakeCompilerLog> compilerLog;
  FakeCompilerBehaviour behaviour;
  std::shared_ptr<AwgModule> module;
};

}  // namespace qorvex::test
