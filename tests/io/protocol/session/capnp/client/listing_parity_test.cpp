// One table of path expressions over both protocols of the simulated server:
// the Cap'n Proto kernel answers every listing and tree read as the binmsg
// server does, comma-joined expressions included.
#include "io/protocol/session/capnp/client/kernel_fixture.hpp"
#if __has_include("simserver/capnp_kernel.hpp")
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "qorvex/records.h"

#include <boost/json.hpp>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace qorvex {
namespace {

struct ExpressionCase {
  const char* name;
  const char* expression;
  std::size_t leaves;  // settings leaves the expression names (a floor for the listing)
};

void PrintTo(const ExpressionCase& c, std::ostream* out) { *out << c.name; }

class ListingParity : public test::KernelFixture, public ::testing::WithParamInterface<ExpressionCase> {
protected:
  void SetUp() override {
    start();
    binmsg.connect("127.0.0.1", server->port(), 6);
  }

  static std::set<std::string> keysOf(const std::string& json) {
    std::set<std::string> keys;
    if (json.empty()) return keys;
    const boost::json::value document = boost::json::parse(json);
    for (const auto& member : document.as_object()) {
      std::string key(member.key());
      std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
      keys.insert(key);
    }
    return keys;
  }
  std::set<std::string> pathsOf(LazyNodeEvents events) {
    std::set<std::string> paths;
    for (auto& e : events) {
      e->fillEvent(*event);
      std::string path(event->path);
      std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
      paths.insert(path);
    }
    return paths;
  }

  BinmsgConnection binmsg;
};

TEST_P(ListingParity, JsonListingsAndTreeReadsAgree) {
  const ExpressionCase& c = GetParam();
  PathExpressionList overBinmsg = PathExpressionList::fromCommaSeparated(c.expression);
  PathExpressionList overCapnp = PathExpressionList::fromCommaSeparated(c.expression);
  const auto expected = keysOf(binmsg.listNodesJson(overBinmsg, 8));
  EXPECT_GE(expected.size(), c.leaves);
  EXPECT_EQ(keysOf(connection->listNodesJson(overCapnp, 8)), expected);

  const auto read = pathsOf(binmsg.getNodes(overBinmsg, 0));
  EXPECT_GE(read.size(), c.leaves);
  EXPECT_EQ(pathsOf(connection->getNodes(overCapnp, 0)), read);
}

INSTANTIATE_TEST_SUITE_P(
    Expressions, ListingParity,
    ::testing::Values(ExpressionCase{"leaf", "/dev2345/system/sim/double", 1},
                      ExpressionCase{"branch", "/dev2345/sigouts/0", 2},
                      ExpressionCase{"wildcard", "/dev4567/demods/*/rate", 4},
                      ExpressionCase{"twoLeaves", "/dev2345/system/sim/double,/dev2345/system/sim/integer", 2},
                      ExpressionCase{"twoDevices", "/dev2345/oscs/0/freq,/dev4567/oscs/0/freq", 2},
                      ExpressionCase{"branchAndWildcard", "/dev2345/sigouts/0,/dev4567/demods/*/rate", 6},
                      ExpressionCase{"repeated", "/dev2345/oscs/0/freq,/dev2345/oscs/0/freq", 1},
                      ExpressionCase{"oneMissing", "/dev2345/no/such/node,/dev2345/oscs/0/freq", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex
#endif
