// Cancelling a session's waits from another thread (how a module's owner
// stops the module's work on a server that stopped answering): a call waiting
// for a reply that never comes ends with WaitInterrupted instead of sitting
// out its reply time-out, and once resumed the session answers again.
#include "qxInterface/qxCore/session/client_session.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "simserver/sim_server.hpp"
#include "threading/interrupt_check.hpp"

namespace qorvex {
namespace {

namespace sim = qorvex::simserver;

TEST(SessionCancelWaits, ACallWaitingForAMissingReplyEndsOnceAnotherThreadCancels) {
  sim::ServerOptions options;
  options.speed = 0;
  sim::SimServer server(options);
  server.start();
  // The protocol's own waits: a reply is awaited for 15 s.
  ClientSession session("127.0.0.1", server.port(), std::make_unique<BinmsgConnection>(), 6);
  session.connect();
  sim::FaultRule unanswered;
  unanswered.path = "/dev2345/system/sim/double";
  unanswered.action = sim::FaultAction::drop;
  server.faults().add(unanswered);

  std::promise<std::string> outcome;
  std::future<std::string> said = outcome.get_future();
  std::thread caller([&] {
    try {
      session.getDouble(NodePath("/dev2345/system/sim/double"));
      outcome.set_value("answered");
    } catch (const threading::WaitInterrupted&) {
      outcome.set_value("given up");
    } catch (const std::exception& e) {
      outcome.set_value(e.what());
    }
  });
  session.cancelWaits();
  caller.join();
  EXPECT_EQ(said.get(), "given up");
  EXPECT_TRUE(session.waitsCancelled());

  session.resumeWaits();
  EXPECT_NO_THROW(session.getInt(NodePath("/dev2345/demods/0/enable")));
}

}  // namespace
}  // namespace qorvex
