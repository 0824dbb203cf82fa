// simserver: the simulated data server as a program. Prints the port it
// listens on as the first line of standard output and serves until SIGINT
// or SIGTERM.
#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>
#include <string>
#include <utility>

#include "simserver/capnp_kernel.hpp"
#include "simserver/capnp_orchestrator.hpp"
#include "simserver/discovery_responder.hpp"
#include "simserver/scope_frames.hpp"
#include "simserver/sim_server.hpp"

namespace {

const char* kHelp =
    "Usage: simserver [options]\n"
    "Simulated data server speaking the binmsg protocol on 127.0.0.1.\n"
    "\n"
    "Options:\n"
    "  --port N                    TCP port; 0 (default) takes a free port.\n"
    "                              The port is printed as the first line on stdout.\n"
    "  --tolm                      Behave as a server of the Tolm family\n"
    "                              (\"qxServer\" banner, no sync, transactions\n"
    "                              or get-nodes; echo through status/echowrite).\n"
    "  --revision N                Packed server revision (major*10^7 + minor*10^5\n"
    "                              + revision); default 230112345 (51000 with --tolm).\n"
    "                              Below 220400000 clients use the older messages.\n"
    "  --device TYPE:ID[:OPTIONS]  Simulate a device, e.g. VarnLI:dev2345 or\n"
    "                              TolmLI:dev1201:PID,PLL; repeat for several.\n"
    "                              OPTIONS (comma-separated) are added to the\n"
    "                              type's own. Types, with their own options:\n"
    "@DEVICE TYPES@"
    "                              Default: VarnLI:dev2345 and PellLI:dev3456\n"
    "                              (TolmLI:dev1234 with --tolm).\n"
    "  --two-terminal-limits       Impedance devices publish their two-terminal\n"
    "                              frequency limits too.\n"
    "  --resonator F0:Q             Resonator of every device: centre frequency in Hz\n"
    "                              and quality factor (default 100000:50).\n"
    "  --speed X                   Device seconds per wall second (default 1;\n"
    "                              0 stops the device clock).\n"
    "  --max-lag S                 Seconds of the clock production catches up at\n"
    "                              once; beyond, the clock waits (default 1).\n"
    "  --clock-start S             Device seconds the clock starts at (default 0): a\n"
    "                              server started again continues the timestamps.\n"
    "  --lose-beyond-lag           Lose the device time beyond --max-lag (a gap in\n"
    "                              the timestamps) instead of waiting.\n"
    "  --scope-frames-per-message N  Scope frames per data message (0: whole shot).\n"
    "  --scope-encoding N          Scope samples: 1, 2, 3 (12, 16, 24 bits), 5, 6, 7\n"
    "                              (the same with the extended header); default 2.\n"
    "  --scope-implied             Let the frame size imply encoding and clock base\n"
    "                              where it can (12-bit at 1.8 GHz, 16-bit at 60 MHz).\n"
    "  --scope-single-frame        Send every scope shot as one single frame.\n"
    "  --vector-frame-bytes N      Data bytes per vector frame (default 32768).\n"
    "  --refuse-hello CODE         Refuse every client's hello with this error code.\n"
    "  --noise SEED                Noise and a slow drift on the demodulator inputs,\n"
    "                              the same for the same seed (default: exact values).\n"
    "  --group-lapse S             Seconds a synchronisation group claim lasts\n"
    "                              without a keep-alive (default 5).\n"
    "  --sync-ring A,B,...         Device ids in the order of the trigger ring\n"
    "                              (default: the device order).\n"
    "  --sync-spread S             Unsynchronised device clocks start S seconds\n"
    "                              apart (default 0).\n"
    "  --sync-fault KIND[:DEV]     never-locks, reference-busy, never-ready, error-bit,\n"
    "                              reference-lost, armed-dropped, drift (with\n"
    "                              DEV:RATE, seconds gained per second),\n"
    "                              open-ring, two-receivers, claim-unconfirmed.\n"
    "  --discovery                 Answer discovery requests on UDP with this server\n"
    "                              and its devices; prints a second line\n"
    "                              \"discovery P1 P2 P3\" with the UDP ports.\n"
    "  --discovery-ports A,B,C     UDP ports (default 8019,8017,8018; 0: any free).\n"
    "  --discovery-group ADDRESS   Also join 239.253.1.1 on the adapter with this\n"
    "                              address (binds any address).\n"
    "  --discovery-origin TEXT     \"origin\" of every answer.\n"
    "  --discovery-uid UID         Server uid (default sim-server-1).\n"
    "  --discovery-connected       Report the devices as connected to this server.\n"
    "  --discovery-fault NAME      Answer wrongly: not-json, no-brace, junk-first,\n"
    "                              oversize, other-id, other-kind, version-2,\n"
    "                              version-4, version-number, raw-line-feed,\n"
    "                              non-object-elements, deep-nesting, invalid-utf8,\n"
    "                              numbers-out-of-range, late, flood.\n"
    "  --discovery-raw-stdin       Each line of standard input holds datagrams in\n"
    "                              hexadecimal (\"-\" for an empty one), separated\n"
    "                              by spaces, sent in place\n"
    "                              of the answer from then on, @ID@ replaced by the\n"
    "                              request's id (an empty line: the\n"
    "                              answer again); \"raw N\" is printed once applied.\n"
    "  --awg-descriptors KIND      Waveform descriptors of the generators (Corvan8):\n"
    "                              valid (default), badjson, nowaves, toolong.\n"
    "  --awg-progress-reads N      Progress reads until an uploaded sequencer image\n"
    "                              is loaded (default 2; 0 at once).\n"
    "  --awg-revision N            Bitstream revision of every device (0: unknown).\n"
    "  --awg-fault KIND            stuck:PERCENT, nan, wander, refuse or close\n"
    "                              (repeatable).\n"
    "  --orchestrator              Serve the devices over Cap'n Proto too: a kernel\n"
    "                              and an orchestrator that names it for every\n"
    "                              device whose streams Cap'n Proto carries (Brisk,\n"
    "                              Dunel) and the binmsg server for the others, so\n"
    "                              that their samples reach the client. The\n"
    "                              orchestrator listens on --port and its port is\n"
    "                              the first line; then \"binmsg P\" and \"kernel P\".\n"
    "  --capnp-only                With --orchestrator: name a Cap'n Proto kernel\n"
    "                              for every device (streams of sample records are\n"
    "                              then refused at subscribe).\n"
    "  --kernels N                 With --orchestrator: N kernels, the devices\n"
    "                              dealt out in turn; \"kernel P1 P2 ...\".\n"
    "  --kernel-via PORT           With --orchestrator: name 127.0.0.1:PORT for the\n"
    "                              first kernel instead of its own port (a relay\n"
    "                              there passes the link on to it).\n"
    "  --kernel-control-stdin      With --orchestrator: standard input lines\n"
    "                              \"stop K\" and \"start K\" stop kernel K (from 0)\n"
    "                              and start it again on its port; answered by\n"
    "                              \"stopped K\" and \"started K\".\n"
    "  --qa-results SECONDS        Every result node (QuellQA, BriskLI) gets a new\n"
    "                              vector of 8 complex values this often.\n"
    "  --help                      Show this text.\n";

constexpr std::size_t kJournalEntries = 4096;

// The help text with every simulated device type and its own options.
std::string helpText() {
  std::string types;
  for (const auto& type : qorvex::simserver::simulatedDeviceTypes()) {
    std::string options = qorvex::simserver::makeDevice(type, "dev0").options;
    for (auto& c : options)
      if (c == '\n') c = ',';
    std::string line = "                                " + type;
    line.resize(std::max<std::size_t>(line.size() + 1, 42), ' ');
    types += line + (options.empty() ? "(none)" : options) + "\n";
  }
  std::string text = kHelp;
  const std::string mark = "@DEVICE TYPES@";
  return text.replace(text.find(mark), mark.size(), types);
}

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "simserver: " << problem << "\n\n" << helpText();
  std::exit(2);
}

double number(const std::string& option, const char* text) {
  try {
    std::size_t used = 0;
    double v = std::stod(text, &used);
    if (used != std::string(text).size()) throw std::invalid_argument(text);
    return v;
  } catch (const std::exception&) {
    usage("bad value for " + option + ": " + text);
  }
}

std::vector<std::uint16_t> portList(const std::string& option, const std::string& text) {
  std::vector<std::uint16_t> ports;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    const double p = number(option, item.c_str());
    if (p < 0 || p > 65535 || p != static_cast<int>(p)) usage("bad port in " + option + ": " + item);
    ports.push_back(static_cast<std::uint16_t>(p));
  }
  if (ports.empty()) usage(option + " wants ports");
  return ports;
}

// "7b22..." to its bytes; false for text that is no even run of hex digits.
bool fromHex(const std::string& hex, std::string& out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto nibble = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// The Cap'n Proto kernels of --orchestrator, stopped and started again from
// standard input with --kernel-control-stdin.
struct KernelSet {
  std::mutex mutex;
  std::vector<qorvex::simserver::KernelOptions> options;
  std::vector<std::unique_ptr<qorvex::simserver::CapnpKernel>> running;
};

void controlKernels(KernelSet& kernels, qorvex::simserver::SimServer& server) {
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream in(line);
    std::string command;
    std::size_t k = 0;
    if (!(in >> command >> k) || k >= kernels.options.size()) continue;
    std::lock_guard lock(kernels.mutex);
    if (command == "stop") {
      kernels.running[k].reset();
      std::cout << "stopped " << k << std::endl;
    } else if (command == "start" && !kernels.running[k]) {
      kernels.running[k] = std::make_unique<qorvex::simserver::CapnpKernel>(server, kernels.options[k]);
      std::cout << "started " << k << std::endl;
    }
  }
}

void feedRawAnswers(qorvex::simserver::DiscoveryResponder& responder) {
  for (std::string line; std::getline(std::cin, line);) {
    std::vector<std::string> datagrams;
    std::istringstream in(line);
    bool ok = true;
    for (std::string hex, bytes; in >> hex;) {
      if (hex == "-") {
        bytes.clear();  // an empty datagram
      } else {
        ok = ok && fromHex(hex, bytes);
      }
      datagrams.push_back(bytes);
    }
    if (!ok) {
      std::cout << "raw error" << std::endl;
      continue;
    }
    const std::size_t n = datagrams.size();
    responder.setRawAnswers(std::move(datagrams));
    std::cout << "raw " << n << std::endl;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qorvex::simserver;
  ServerOptions options;
  // A program runs for days: it keeps only the newest requests.
  options.journalCapacity = kJournalEntries;
  bool revisionGiven = false;
  AwgDescriptorKind awgDescriptors = AwgDescriptorKind::valid;
  std::optional<std::pair<double, double>> resonator;
  bool twoTerminalLimits = false;
  bool discovery = false, discoveryConnected = false, rawStdin = false, orchestrator = false;
  unsigned kernelCount = 1;
  bool kernelControl = false;
  std::uint16_t kernelVia = 0;
  bool capnpOnly = false;
  ResponderOptions responderOptions;
  responderOptions.ports = {8019, 8017, 8018};
  std::string discoveryUid = "sim-server-1";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage("missing value for " + a);
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::cout << helpText();
      return 0;
    } else if (a == "--port") {
      double p = number(a, value());
      if (p < 0 || p > 65535 || p != static_cast<int>(p)) usage("bad port");
      options.port = static_cast<std::uint16_t>(p);
    } else if (a == "--tolm") {
      options.model.tolm = true;
    } else if (a == "--revision") {
      options.model.identity.packedRevision = static_cast<std::uint32_t>(number(a, value()));
      revisionGiven = true;
    } else if (a == "--device") {
      try {
        options.model.devices.push_back(deviceFromArgument(value()));
      } catch (const std::exception& e) {
        usage(e.what());
      }
    } else if (a == "--two-terminal-limits") {
      twoTerminalLimits = true;
    } else if (a == "--resonator") {
      std::string spec = value();
      auto colon = spec.find(':');
      if (colon == std::string::npos) usage("--resonator wants F0:Q");
      double f0 = number(a, spec.substr(0, colon).c_str());
      double q = number(a, spec.substr(colon + 1).c_str());
      if (!(f0 > 0) || !(q > 0)) usage("--resonator wants a positive frequency and quality factor");
      resonator = std::make_pair(f0, q);
    } else if (a == "--speed") {
      options.speed = number(a, value());
    } else if (a == "--max-lag") {
      const double s = number(a, value());
      if (!(s > 0) || s > 3600) usage("--max-lag wants seconds above 0, at most 3600");
      options.maxLag = std::chrono::milliseconds(static_cast<std::int64_t>(s * 1000));
    } else if (a == "--clock-start") {
      const double s = number(a, value());
      if (!(s >= 0) || s > 1e9) usage("--clock-start wants seconds from 0 to 1e9");
      options.model.clockStartNs = static_cast<std::uint64_t>(s * 1e9);
    } else if (a == "--lose-beyond-lag") {
      options.loseBeyondLag = true;
    } else if (a == "--scope-frames-per-message") {
      options.model.tuning.scopeFramesPerMessage = static_cast<std::uint32_t>(number(a, value()));
    } else if (a == "--scope-encoding") {
      double e = number(a, value());
      if (!findScopeEncoding(static_cast<std::uint16_t>(e)) || e != static_cast<int>(e)) usage("bad scope encoding");
      options.model.tuning.scopeEncoding = static_cast<std::uint16_t>(e);
    } else if (a == "--scope-implied") {
      options.model.tuning.scopeImpliedEncoding = true;
    } else if (a == "--scope-single-frame") {
      options.model.tuning.scopeSingleFrame = true;
    } else if (a == "--vector-frame-bytes") {
      options.handler.vectorFrameBytes = static_cast<std::size_t>(number(a, value()));
      options.model.tuning.vectorFrameBytes = options.handler.vectorFrameBytes;
    } else if (a == "--noise") {
      const std::string text = value();
      std::size_t used = 0;
      std::uint64_t seed = 0;
      try {
        seed = std::stoull(text, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used == 0 || used != text.size() || text.front() == '-') usage("--noise wants a whole number: " + text);
      options.model.noise.seed = seed;
    } else if (a == "--group-lapse") {
      options.model.sync.groupLapseSeconds = number(a, value());
    } else if (a == "--sync-spread") {
      options.model.sync.clockSpread = number(a, value());
    } else if (a == "--sync-ring") {
      std::stringstream list(value());
      for (std::string id; std::getline(list, id, ',');) options.model.sync.ring.push_back(id);
    } else if (a == "--sync-fault") {
      const std::string text = value();
      const auto colon = text.find(':');
      const std::string kind = text.substr(0, colon);
      const std::string device = colon == std::string::npos ? "" : text.substr(colon + 1);
      auto& f = options.model.sync.faults;
      if (kind == "never-locks") f.neverLocks.insert(device);
      else if (kind == "never-ready") f.neverReady.insert(device);
      else if (kind == "reference-busy") f.referenceBusy.insert(device);
      else if (kind == "error-bit") f.errorBit.insert(device);
      else if (kind == "reference-lost") f.referenceLost.insert(device);
      else if (kind == "armed-dropped") f.armedDropped.insert(device);
      else if (kind == "open-ring") f.openRing = true;
      else if (kind == "two-receivers") f.twoReceivers = true;
      else if (kind == "claim-unconfirmed") f.claimUnconfirmed = true;
      else if (kind == "drift" && device.find(':') != std::string::npos) {
        f.drift[device.substr(0, device.find(':'))] = std::stod(device.substr(device.find(':') + 1));
      } else {
        usage("--sync-fault: unknown fault " + text);
      }
    } else if (a == "--discovery") {
      discovery = true;
    } else if (a == "--orchestrator") {
      orchestrator = true;
    } else if (a == "--kernels") {
      const double n = number(a, value());
      if (n < 1 || n > 16 || n != static_cast<int>(n)) usage("--kernels wants 1 to 16");
      kernelCount = static_cast<unsigned>(n);
    } else if (a == "--capnp-only") {
      capnpOnly = true;
    } else if (a == "--kernel-via") {
      const double n = number(a, value());
      if (n < 1 || n > 65535 || n != static_cast<int>(n)) usage("--kernel-via wants a port");
      kernelVia = static_cast<std::uint16_t>(n);
    } else if (a == "--kernel-control-stdin") {
      kernelControl = true;
    } else if (a == "--discovery-ports") {
      responderOptions.ports = portList(a, value());
    } else if (a == "--discovery-group") {
      responderOptions.groupAdapter = value();
    } else if (a == "--discovery-origin") {
      responderOptions.origin = value();
    } else if (a == "--discovery-uid") {
      discoveryUid = value();
    } else if (a == "--discovery-connected") {
      discoveryConnected = true;
    } else if (a == "--discovery-fault") {
      try {
        responderOptions.fault = responderFaultByName(value());
      } catch (const std::invalid_argument& e) {
        usage(e.what());
      }
    } else if (a == "--discovery-raw-stdin") {
      rawStdin = true;
    } else if (a == "--awg-descriptors") {
      const std::string text = value();
      try {
        awgDescriptors = awgDescriptorKindFromName(text);
      } catch (const std::invalid_argument&) {
        usage("--awg-descriptors wants valid, badjson, nowaves or toolong: " + text);
      }
    } else if (a == "--awg-progress-reads") {
      options.model.awg.progressReads = static_cast<int>(number(a, value()));
    } else if (a == "--awg-revision") {
      options.model.awg.fpgaRevision = options.model.awg.slaveRevision = static_cast<std::int64_t>(number(a, value()));
    } else if (a == "--awg-fault") {
      try {
        applyAwgFaultName(options.model.awg.faults, value());
      } catch (const std::exception& e) {
        usage(e.what());
      }
    } else if (a == "--qa-results") {
      const double period = number(a, value());
      if (!(period > 0)) usage("--qa-results wants a period above 0");
      options.model.resultPeriodS = period;
    } else if (a == "--refuse-hello") {
      options.handler.refuseHello = HelloRefusal{static_cast<std::uint16_t>(number(a, value())), "Connection refused by the server."};
    } else {
      usage("unknown option " + a);
    }
  }
  for (auto& d : options.model.devices) d.awgDescriptors = awgDescriptors;
  if (options.model.tolm && !revisionGiven) options.model.identity.packedRevision = 51000;
  if (twoTerminalLimits)
    for (auto& d : options.model.devices) d.twoTerminalLimits = d.impedance;
  if (resonator) {
    if (options.model.devices.empty()) options.model.devices = defaultDevices(options.model.tolm);
    for (auto& d : options.model.devices) d.resonance = resonator->first, d.quality = resonator->second;
  }

  // Signals are taken by sigwait below, not by any thread of the server.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const std::uint16_t orchestratorPort = options.port;
  if (orchestrator) options.port = 0;
  SimServer server(options);
  KernelSet kernels;
  std::unique_ptr<CapnpOrchestrator> orchestratorServer;
  try {
    server.start();
    if (orchestrator) {
      std::vector<DeviceSpec> devices = options.model.devices.empty() ? defaultDevices(options.model.tolm)
                                                                      : options.model.devices;
      kernels.options.resize(kernelCount);
      for (std::size_t i = 0; i < devices.size(); ++i)
        kernels.options[i % kernelCount].devices.push_back(devices[i].id);
      std::vector<KernelEntry> entries(kernelCount);
      for (unsigned k = 0; k < kernelCount; ++k) {
        kernels.running.push_back(std::make_unique<CapnpKernel>(server, kernels.options[k]));
        kernels.options[k].port = kernels.running[k]->port();
        entries[k].port = kernels.running[k]->port();
        entries[k].uid[15] = static_cast<std::uint8_t>(k + 1);
      }
      if (kernelVia != 0) entries[0].port = kernelVia;
      // Cap'n Proto carries vectors only: a device that streams sample
      // records is served by the binmsg server, as an older kernel would be.
      KernelEntry binmsgKernel;
      binmsgKernel.port = server.port();
      binmsgKernel.capnp = false;
      binmsgKernel.uid[15] = 0xb0;
      std::map<std::string, KernelEntry> table;
      for (std::size_t i = 0; i < devices.size(); ++i) {
        std::string serial = devices[i].id;
        for (auto& c : serial) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        table[serial] = capnpOnly || devices[i].demodVectors ? entries[i % kernelCount] : binmsgKernel;
      }
      orchestratorServer = std::make_unique<CapnpOrchestrator>(table, entries[0], orchestratorPort);
    }
  } catch (const std::exception& e) {
    std::cerr << "simserver: cannot listen: " << e.what() << "\n";
    return 1;
  }
  if (orchestratorServer) {
    std::cout << orchestratorServer->port() << "\nbinmsg " << server.port() << "\nkernel";
    for (const auto& o : kernels.options) std::cout << " " << o.port;
    std::cout << std::endl;
    // Left running at exit: it only waits for input.
    if (kernelControl) std::thread([&kernels, &server] { controlKernels(kernels, server); }).detach();
  } else {
    std::cout << server.port() << std::endl;
  }
  std::unique_ptr<DiscoveryResponder> responder;
  if (discovery) {
    ResponderServer self;
    self.uid = discoveryUid;
    self.addresses = {"127.0.0.1"};
    self.port = server.port();
    responderOptions.servers = {self};
    if (options.model.devices.empty()) options.model.devices = defaultDevices(options.model.tolm);
    responderOptions.devices = responderDevices(options.model.devices, discoveryUid, discoveryConnected);
    responder = std::make_unique<DiscoveryResponder>(responderOptions);
    try {
      responder->start();
    } catch (const std::exception& e) {
      std::cerr << "simserver: cannot answer discovery: " << e.what() << "\n";
      server.stop();
      return 1;
    }
    std::cout << "discovery";
    for (const auto p : responder->ports()) std::cout << " " << p;
    std::cout << std::endl;
    // Left running at exit: it only waits for input.
    if (rawStdin) std::thread([&r = *responder] { feedRawAnswers(r); }).detach();
  }
  int signal = 0;
  sigwait(&signals, &signal);
  if (responder) responder->stop();
  // The input thread may still hold the responder: it is left to the exit.
  if (rawStdin) static_cast<void>(responder.release());
  orchestratorServer.reset();
  {
    std::lock_guard lock(kernels.mutex);
    kernels.running.clear();
  }
  server.stop();
  return 0;
}
