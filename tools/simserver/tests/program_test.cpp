// The simserver program: --help, and --port 0 printing the port first.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cmath>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/json.hpp>
#include <sstream>

#include "raw_client.hpp"
#include "support/child_program.hpp"
#include "simserver/device_catalog.hpp"

namespace qorvex::simserver::test {
namespace {

// The simserver program as a child process.
class Program : public qorvex::test::ChildProgram {
public:
  explicit Program(std::vector<std::string> args) : ChildProgram(SIMSERVER_PROGRAM, std::move(args)) {}
};

TEST(ProgramTest, HelpDocumentsTheOptions) {
  Program p({"--help"});
  std::string help = p.readLine();
  help += p.readAll();
  for (const char* option : {"--port", "--tolm", "--revision", "--device", "--speed", "--max-lag", "--scope-frames-per-message", "--scope-encoding", "--vector-frame-bytes", "--resonator", "--discovery", "--discovery-fault", "--discovery-raw-stdin"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  EXPECT_EQ(p.wait(), 0);
}

// Every type the program accepts is listed with the options it has of its own.
TEST(ProgramTest, HelpListsEveryDeviceTypeWithItsOptions) {
  Program p({"--help"});
  std::string help = p.readLine();
  help += p.readAll();
  EXPECT_EQ(p.wait(), 0);
  std::istringstream lines(help);
  std::map<std::string, std::string> listed;  // type: its options as printed
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string type, options, more;
    if (words >> type >> options && !(words >> more) && line.rfind("      ", 0) == 0) listed[type] = options;
  }
  for (const auto& type : simulatedDeviceTypes()) {
    std::string own = makeDevice(type, "dev1").options;
    std::replace(own.begin(), own.end(), '\n', ',');
    ASSERT_TRUE(listed.count(type)) << type << " missing from:\n" << help;
    EXPECT_EQ(listed[type], own.empty() ? "(none)" : own) << type;
  }
}

TEST(ProgramTest, BadDeviceIsAUsageError) {
  for (const char* value : {"TolmLI", "TolmLI:dev1:", "TolmLI:dev1:PID,,PLL", "Nonesuch:dev1"}) {
    Program p({"--device", value});
    EXPECT_EQ(p.wait(), 2) << value;
  }
}

// The options given on the command line are the device's: its node tree
// has the PID and PLL nodes they bring.
TEST(ProgramTest, DeviceTakesItsOptionsFromTheCommandLine) {
  Program p({"--port", "0", "--device", "TolmLI:dev1201:PID,PLL"});
  int port = std::stoi(p.readLine());
  ASSERT_GT(port, 0);
  RawClient c(static_cast<std::uint16_t>(port));
  c.hello();
  c.send(4, 1, Body().str("/dev1201/pids/0/p"));
  c.expect(6, 1);
  c.expect(15, 1);
  c.send(4, 2, Body().str("/dev1201/plls/0/p"));
  c.expect(6, 2);
  c.expect(15, 2);
  EXPECT_EQ(p.terminate(), 0);
}

TEST(ProgramTest, PortZeroPrintsThePortAndServes) {
  Program p({"--port", "0", "--device", "PellLI:dev3456"});
  std::string line = p.readLine();
  int port = std::stoi(line);
  ASSERT_GT(port, 0);
  RawClient c(static_cast<std::uint16_t>(port));
  EXPECT_EQ(c.hello(), "qxDataServer V23.01 revision 230112345");
  c.send(4, 1, Body().str("/dev3456/features/devtype"));
  c.expect(6, 1);
  EXPECT_EQ(p.terminate(), 0);
}

// A port another socket listens on is an error the program reports (exit
// code 1), in every mode: the orchestrator's listener ended the program with
// std::terminate, which a test restarting a server took for a crash.
TEST(ProgramTest, APortInUseEndsTheProgramWithAnError) {
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--orchestrator"}, {"--orchestrator", "--capnp-only"}}) {
    std::vector<std::string> args{"--port", port, "--device", "BriskLI:dev4567"};
    args.insert(args.end(), mode.begin(), mode.end());
    Program p(args);
    EXPECT_EQ(p.readLine(), "") << "mode:" << (mode.empty() ? " binmsg" : " " + mode.back());
    EXPECT_EQ(p.wait(), 1) << "mode:" << (mode.empty() ? " binmsg" : " " + mode.back());
  }
  ::close(taken);
}

TEST(ProgramTest, BadOptionIsAUsageError) {
  Program p({"--bogus"});
  EXPECT_EQ(p.wait(), 2);
}

TEST(ProgramTest, BadResonatorIsAUsageError) {
  for (const char* value : {"1e6", "0:50", "1e6:-1", "1e6:x"}) {
    Program p({"--resonator", value});
    EXPECT_EQ(p.wait(), 2) << value;
  }
}

TEST(ProgramTest, BadMaxLagIsAUsageError) {
  for (const char* value : {"0", "-1", "nan", "3601", "x"}) {
    Program p({"--max-lag", value});
    EXPECT_EQ(p.wait(), 2) << value;
  }
}

TEST(ProgramTest, ServesABriskLockInWithItsOwnResonator) {
  Program p({"--port", "0", "--device", "BriskLI:dev4567", "--resonator", "1.2e9:1000"});
  int port = std::stoi(p.readLine());
  ASSERT_GT(port, 0);
  RawClient c(static_cast<std::uint16_t>(port));
  c.hello();
  // At the resonance the settled value is real: 0.5 V / sqrt 2 as 64-bit integers of 2^-40 V.
  c.send(8, 1, Body().str("/dev4567/synthesizers/0/centerfreq").f64(1.2e9));
  c.expect(10, 1);
  c.expect(15, 1);
  c.send(8, 2, Body().str("/dev4567/oscs/0/freq").f64(0));
  c.expect(10, 2);
  c.expect(15, 2);
  c.send(4, 3, Body().str("/dev4567/demods/0/sample"));
  c.expect(6, 3);
  auto f = c.readFrame();
  ASSERT_TRUE(f);
  ASSERT_EQ(f->valueType(), 72);
  const std::size_t data = f->valuesAt() + 42 + 56;
  EXPECT_NEAR(static_cast<double>(f->i64(data)) * std::ldexp(1.0, -40), 0.5 / std::sqrt(2.0), 1e-9);
  EXPECT_EQ(p.terminate(), 0);
}

// The responder answers on the ports it prints, naming the server's TCP
// port and the catalogue's devices.
TEST(ProgramTest, DiscoveryAnswersOnThePortsItPrints) {
  Program p({"--port", "0", "--device", "PellLI:dev3456", "--discovery", "--discovery-ports", "0,0,0",
             "--discovery-uid", "uid-7", "--discovery-connected"});
  const int tcpPort = std::stoi(p.readLine());
  std::istringstream line(p.readLine());
  std::string word;
  line >> word;
  ASSERT_EQ(word, "discovery");
  std::vector<int> ports;
  for (int port; line >> port;) ports.push_back(port);
  ASSERT_EQ(ports.size(), 3u);

  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(ports[1]));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string request = R"({"request":"qx-discovery-request","version":"3","id":"t-1","servers":[]})";
  ASSERT_EQ(::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(request.size()));
  pollfd waiting{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, 10000), 1) << "no answer";
  char buffer[4096];
  const auto n = ::recv(fd, buffer, sizeof buffer, 0);
  ::close(fd);
  ASSERT_GT(n, 0);
  const auto answer = boost::json::parse(std::string(buffer, static_cast<std::size_t>(n))).as_object();
  EXPECT_EQ(answer.at("request"), "qx-discovery-answer");
  EXPECT_EQ(answer.at("id"), "t-1");
  EXPECT_EQ(answer.at("flags"), "10");  // server list, with the port to connect to
  const auto& server = answer.at("servers").as_array().at(0).as_object();
  EXPECT_EQ(server.at("uid"), "uid-7");
  EXPECT_EQ(server.at("port").as_int64(), tcpPort);
  const auto& device = server.at("devices").as_array().at(0).as_object();
  EXPECT_EQ(device.at("serial"), "dev3456");
  EXPECT_EQ(device.at("connectedServerUid"), "uid-7");
  EXPECT_EQ(p.terminate(), 0);
}

TEST(ProgramTest, UnknownDiscoveryFaultIsAUsageError) {
  Program p({"--discovery", "--discovery-fault", "bogus"});
  EXPECT_EQ(p.wait(), 2);
}

}  // namespace
}  // namespace qorvex::simserver::test
