#pragma once
// Starts a simulated server on 127.0.0.1, port 0, with the device clock
// stopped (tests move it with advance()).
#include <gtest/gtest.h>

#include <memory>

#include "raw_client.hpp"
#include "simserver/sim_server.hpp"

namespace qorvex::simserver::test {

class ServerTest : public ::testing::Test {
protected:
  void SetUp() override { startServer(ServerOptions{}); }

  void startServer(ServerOptions options) {
    server.reset();
    options.port = 0;
    options.speed = 0;
    server = std::make_unique<SimServer>(std::move(options));
    server->start();
  }
  std::unique_ptr<RawClient> connect(const std::string& proto = "proto bin v4 r386048378") {
    auto c = std::make_unique<RawClient>(server->port());
    c->hello(proto);
    return c;
  }
  // Entries of a message type in the journal.
  std::vector<JournalEntry> journaled(std::uint16_t type) {
    std::vector<JournalEntry> out;
    for (auto& e : server->journal().entries())
      if (e.type == type) out.push_back(e);
    return out;
  }

  std::unique_ptr<SimServer> server;
};

}  // namespace qorvex::simserver::test
