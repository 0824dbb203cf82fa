// The answer reader and the address parser fed arbitrary bytes and mutated
// valid inputs: each either reads or refuses with its own exception. Run
// under the address and undefined-behaviour sanitizers as well.
#include "discovery/device_address.hpp"
#include "discovery/discovery_message.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qorvex {
namespace {

constexpr int kRounds = 20000;

const std::string kValidAnswer =
    R"({"request":"qx-discovery-answer","version":"3","id":"h-1","origin":"","servers":[{"uid":"u","type":"dataserver",)"
    R"("addresses":["127.0.0.1"],"port":"8004","apiVersion":6,"serverVersion":"23.02","minClientRev":"1",)"
    R"("devices":[{"serial":"dev2345","type":"VarnLI","address":"127.0.0.1","interfaces":["USB","1GbE"],)"
    R"("connected":"USB","connectedServerUid":"u","available":"+01","owner":"NONE","status":"free",)"
    R"("statusFlags":"3","options":"MF\nPID","firmwareRev":70000,"minServRev":0,"qxComVersion":1,)"
    R"("lastRefresh":"123456789012"}]}],"devices":[{"serial":"dev1"}]})";

const std::string kAddresses[] = {"dev2000",      "pell-dev3001.local:8010", "192.168.1.10:8004", "myhost:8004",
                                  "tolm-dev100", "briskacc-dev16001",       "dev4294967295",     "a:65535"};

std::string randomBytes(std::mt19937& rng, std::size_t maxSize) {
  std::string out(std::uniform_int_distribution<std::size_t>(0, maxSize)(rng), '\0');
  for (auto& c : out) c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
  return out;
}

// A few bytes replaced, deleted, inserted or repeated; structural
// characters are drawn more often than others.
std::string mutated(std::mt19937& rng, std::string text) {
  static const std::string interesting = "{}[]\":,\\\n0123456789-+eE.\xff\xc3";
  const int edits = std::uniform_int_distribution<int>(1, 6)(rng);
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(rng);
    const char c = std::uniform_int_distribution<int>(0, 1)(rng) == 0
                       ? interesting[std::uniform_int_distribution<std::size_t>(0, interesting.size() - 1)(rng)]
                       : static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
      case 0: text[at] = c; break;
      case 1: text.erase(at, 1); break;
      case 2: text.insert(at, 1, c); break;
      default: text.insert(at, text.substr(at, std::min<std::size_t>(16, text.size() - at)));
    }
  }
  return text;
}

void readOne(const std::string& datagram) {
  const auto request = makeDiscoveryRequest("h-1", discovery_flags::devices | discovery_flags::servers, {}, {});
  DiscoveryEntries entries;
  try {
    readDiscoveryDatagram("127.0.0.1", datagram, request, entries);
  } catch (const DiscoveryParseError&) {
  }
}

void parseOne(const std::string& address) {
  try {
    parseDeviceAddress(address);
  } catch (const QXAPIException&) {
  }
}

TEST(DiscoveryFuzz, AnswerReaderTakesArbitraryBytes) {
  std::mt19937 rng(20261214);
  for (int i = 0; i < kRounds; ++i) ASSERT_NO_FATAL_FAILURE(readOne(randomBytes(rng, 300)));
}

TEST(DiscoveryFuzz, AnswerReaderTakesMutatedAnswers) {
  std::mt19937 rng(4096);
  DiscoveryEntries entries;
  readDiscoveryDatagram("127.0.0.1", kValidAnswer,
                        makeDiscoveryRequest("h-1", discovery_flags::devices | discovery_flags::servers, {}, {}),
                        entries);
  ASSERT_EQ(entries.servers.size(), 1u);  // the seed itself is read
  for (int i = 0; i < kRounds; ++i) ASSERT_NO_FATAL_FAILURE(readOne(mutated(rng, kValidAnswer)));
}

TEST(DiscoveryFuzz, AddressParserTakesArbitraryAndMutatedTexts) {
  std::mt19937 rng(8019);
  for (int i = 0; i < kRounds; ++i) {
    parseOne(randomBytes(rng, 40));
    parseOne(mutated(rng, kAddresses[static_cast<std::size_t>(i) % std::size(kAddresses)]));
  }
}

}  // namespace
}  // namespace qorvex
