#include "plan_fixture.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace qorvex::awg {
namespace {

using test::NodePtr;
using test::PlanFixture;

std::string dumped(PlanFixture& f, const NodePtr& first) {
  auto p = f.planner();
  std::ostringstream out;
  p->dump(first, 0, out);
  return out.str();
}

TEST(PlanDumpTest, LoadListsItsLivePlaysThenItsBalance) {
  PlanFixture f(deviceVarnLI);
  const auto w = f.wave("w", 16);  // 32 bytes
  const auto load = makeNode(Node::typeLoad, 5);
  load->waveform = w;
  load->cacheRegister = 3;
  const auto p1 = makeNode(Node::typePlay, 0x12);
  const auto p2 = makeNode(Node::typePlay, 0x1a);
  for (const auto& p : {p1, p2}) {
    p->waveform = w;
    p->cacheRegister = 3;
    p->load = load;
    p->config.rate = -1;
    load->plays.push_back(p);
  }
  p2->config.waveSelect = 0x3fff;
  load->plays.push_back(makeNode(Node::typePlay, 0x20));  // expired at once: not listed
  const auto first = PlanFixture::chain({load, p1, p2});
  EXPECT_EQ(dumped(f, first),
            "[       0]load w (1) with R3 asmID 5 pointing to asmID 12 1a (ffffffe0,0)\n"
            "[       0]play w (1) (load-asmID 5) with R3 asmID 12 rate ffffffff globalRate ffffffff precompFlags 0\n"
            "[    3fff]play w (1) (load-asmID 5) with R3 asmID 1a rate ffffffff globalRate ffffffff precompFlags 0\n");
}

TEST(PlanDumpTest, NodeTextsAndIndentation) {
  PlanFixture f(deviceVarnLI);
  const auto setvar = makeNode(Node::typeSetvar, 9);
  setvar->offsetRegister = 7;
  const auto emptyLoop = makeNode(Node::typeLoop, 10);
  const auto rate = makeNode(Node::typeRate, 11);
  rate->globalRate = 2;
  const auto branch = makeNode(Node::typeBranch, 12);
  const auto inner = makeNode(Node::typeWtrig, 13);
  inner->triggerValue = 0x1f;
  branch->alternatives = {nullptr, inner, makeNode(Node::typePlay, 14)};
  const auto loop = makeNode(Node::typeLoop, 15);
  loop->body = makeNode(Node::typeSyncMosket, 16);
  const auto first = PlanFixture::chain({setvar, emptyLoop, rate, branch, loop, makeNode(Node::typeAwgReady, 17)});
  EXPECT_EQ(dumped(f, first),
            "[       0]setvar  R7 asmID 9\n"
            "[       0][       0]rate 2\n"  // a loop without body prints its prefix only
            "[       0]          branch\n"
            "[       0]  wtrig 1f\n"
            "          branch\n"
            "[       0]  play\n"
            "[       0]loop\n"
            "[       0]  sync_mosket asmID 10\n"
            "[       0]awg_ready asmID 11\n");
}

}  // namespace
}  // namespace qorvex::awg
