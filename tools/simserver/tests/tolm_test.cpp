// Tolm-family server mode: its banner and protocol line, the messages it does
// not know, and the echo through status/echowrite and status/echoread.
#include "qorvex/result_codes.h"
#include "server_fixture.hpp"
#include "support/param_names.hpp"

namespace qorvex::simserver::test {
namespace {

class TolmTest : public ServerTest {
protected:
  void SetUp() override {
    ServerOptions o;
    o.model.tolm = true;
    o.model.identity.packedRevision = 51000;
    startServer(o);
  }
};

TEST_F(TolmTest, BannerAndPlainProtocolLine) {
  RawClient c(server->port());
  EXPECT_EQ(c.readLine(), "qxServer V0.00 revision 51000");
  c.sendRaw("proto bin 0\n");
  auto ack = c.readFrame();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->type, 1);
}

TEST_F(TolmTest, DataServerProtocolLineIsRefused) {
  RawClient c(server->port());
  c.readLine();
  c.sendRaw("proto bin v4 r386048378\n");
  auto f = c.readFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->type, 16);
  EXPECT_TRUE(c.closedByPeer());
}

TEST_F(TolmTest, NewerMessagesAreRefused) {
  auto c = connect("proto bin");
  for (std::uint16_t type : {26, 37, 52}) {
    c->send(type, 3, type == 37 ? Bytes(Body().str("/dev1234").u32(0)) : Bytes{});
    EXPECT_EQ(c->expect(16, 3).errorCode(), QX_ERROR_NOT_SUPPORTED_ON_TOLM) << type;
  }
}

TEST_F(TolmTest, RootListNamesTheDevice) {
  auto c = connect("proto bin");
  c->send(2, 1, Body().str("").u32(0));
  auto f = c->expect(3, 1);
  EXPECT_EQ(std::string(f.body.begin(), f.body.end() - 1), "dev1234\nqx");
}

TEST_F(TolmTest, EchoWriteIsMirroredIntoStreamedEchoRead) {
  auto c = connect("proto bin");
  c->send(11, 1, Body().str("/dev1234/status/echoread"));
  c->expect(12, 1);
  c->send(7, 2, Body().str("/dev1234/status/echowrite").i64(3141592653));
  EXPECT_EQ(c->expect(10, 2).u32(0), 1u);
  c->expect(15, 2);
  std::optional<RxFrame> echo;
  while (!echo) {
    auto f = c->readFrame();
    ASSERT_TRUE(f);
    if (f->type == 15 && f->reference == 0 && f->path() == "/dev1234/status/echoread") echo = f;
  }
  EXPECT_EQ(echo->valueType(), 2);
  EXPECT_EQ(echo->count(), 1u);
  EXPECT_EQ(echo->i64(echo->valuesAt()), 3141592653);
}

TEST_F(TolmTest, ValuesAreSentWithoutTimestamps) {
  auto c = connect("proto bin");
  c->send(4, 1, Body().str("/dev1234/system/properties/timebase"));
  c->expect(6, 1);
  auto v = c->expect(15, 1);
  EXPECT_EQ(v.valueType(), 1);
  EXPECT_DOUBLE_EQ(v.f64(v.valuesAt()), 1 / 210e6);
}

}  // namespace
}  // namespace qorvex::simserver::test

namespace qorvex::simserver::test {
namespace {

struct RevisionCase {
  std::uint32_t revision;
  std::uint16_t type;
  bool supported;
};
void PrintTo(const RevisionCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }

class RevisionTest : public ServerTest, public ::testing::WithParamInterface<RevisionCase> {};

TEST_P(RevisionTest, OlderRevisionsKnowFewerMessages) {
  ServerOptions o;
  o.model.identity.packedRevision = GetParam().revision;
  startServer(o);
  auto c = connect("proto bin r386048378");
  Bytes body = GetParam().type == 50 ? Bytes(Body().u8(1)) : GetParam().type == 53 ? Bytes(Body().u64(60)) : Bytes(Body().str("/qx").u32(0));
  c->send(GetParam().type, 4, body);
  auto f = c->readReply();
  ASSERT_TRUE(f);
  if (GetParam().supported) {
    EXPECT_NE(f->type, 16);
  } else {
    EXPECT_EQ(f->type, 16);
    EXPECT_EQ(f->errorCode(), QX_ERROR_NOT_SUPPORTED);
  }
}

INSTANTIATE_TEST_SUITE_P(Revisions, RevisionTest,
                         ::testing::Values(RevisionCase{220200000, 50, true}, RevisionCase{220200000, 53, false},
                                           RevisionCase{220400000, 53, true}, RevisionCase{220200000, 37, true},
                                           RevisionCase{50000, 37, false}, RevisionCase{50000, 50, false}),
                         qorvex::test::CaseName());

}  // namespace
}  // namespace qorvex::simserver::test
