// Saving and loading the settings of a whole simulated device, each beside
// its baseline of the same run: the bare settings get of the device's
// subtree, and as many asynchronous double sets plus one sync as the load
// applies. Aim: both within 1.5 times their baseline.
#include <benchmark/benchmark.h>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "io/protocol/session/path_expression_list.hpp"
#include "modules/device-settings-save/device_settings_transfer.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/device_info.hpp"
#include "simserver/sim_server.hpp"

#include <boost/filesystem/operations.hpp>

#include <memory>

namespace {

using namespace qorvex;

const std::string kDevice = "dev2345";

struct Rig {
  Rig() {
    simserver::ServerOptions options;
    options.speed = 0;
    options.model.devices = {simserver::makeDevice("VarnLI", kDevice)};
    server = std::make_unique<simserver::SimServer>(options);
    server->start();
    session = std::make_unique<ClientSession>("127.0.0.1", server->port(), std::make_unique<BinmsgConnection>(), 6);
    session->connect();
    file = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("qorvex-bench-%%%%%%.xml");
  }
  ~Rig() {
    session->disconnect();
    boost::filesystem::remove(file);
  }
  SettingsTree save(bool toFile = true) {
    CoreNodeTree tree;
    getDeviceSettings(*session, tree, kDevice);
    SettingsTree doc;
    SettingsTree& entry = writeSettingsHeader(doc, {23, 2, 41338}).add_child("deviceSettings", SettingsTree());
    writeDeviceAttributes(entry, queryDeviceTypeAndOptions(*session, kDevice), kDevice);
    writeDeviceNodes(entry, tree, kDevice);
    if (toFile) ptreeToFile(doc, file);
    return doc;
  }
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<ClientSession> session;
  boost::filesystem::path file;
};

Rig& rig() {
  static Rig r;
  return r;
}

void BM_BaselineSettingsGet(benchmark::State& state) {
  for (auto _ : state) {
    rig().session->sync();
    PathExpressionList paths(NodePath("/" + kDevice));
    benchmark::DoNotOptimize(rig().session->get(paths, 8));
  }
}
BENCHMARK(BM_BaselineSettingsGet)->Unit(benchmark::kMillisecond);

void BM_SaveWholeDevice(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rig().save());
}
BENCHMARK(BM_SaveWholeDevice)->Unit(benchmark::kMillisecond);

// The same without the file: what the save adds to the get before the
// file system's flush (fsync) of the replaced file.
void BM_SaveWholeDeviceToMemory(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rig().save(false));
}
BENCHMARK(BM_SaveWholeDeviceToMemory)->Unit(benchmark::kMillisecond);

void BM_BaselineAsyncSets(benchmark::State& state) {
  PathExpressionList paths(NodePath("/" + kDevice));
  const auto listed = rig().session->listNodes(paths, 15);
  const NodePath target("/" + kDevice + "/system/sim/double");
  state.counters["sets"] = static_cast<double>(listed.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < listed.size(); ++i) rig().session->asyncSetDouble(target, static_cast<double>(i));
    rig().session->sync();
  }
}
BENCHMARK(BM_BaselineAsyncSets)->Unit(benchmark::kMillisecond);

void BM_LoadWholeDevice(benchmark::State& state) {
  SettingsTree doc = rig().save();
  const SettingsTree& entry = doc.get_child("settings.deviceSettings");
  for (auto _ : state) benchmark::DoNotOptimize(applyDeviceSettings(*rig().session, entry, kDevice));
}
BENCHMARK(BM_LoadWholeDevice)->Unit(benchmark::kMillisecond);

}  // namespace
