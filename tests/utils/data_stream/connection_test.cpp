#include "utils/data_stream/connection.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qorvex::data_stream {
namespace {

// A stage that logs what it receives and when it goes.
struct Stage {
  Stage(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
  ~Stage() { log.push_back(name + " gone"); }
  void take(int v) { log.push_back(name + " got " + std::to_string(v)); }

  std::string name;
  std::vector<std::string>& log;
};

auto deliverTo = [](Stage& s, int v) { s.take(v); };

TEST(ScopedConnection, EndsTheConnectionThenReleasesItsAttachmentsNewestFirst) {
  std::vector<std::string> log;
  detail::SourceDefinitionState<int> source;
  auto target = std::make_shared<Stage>("target", log);
  {
    ScopedConnection c = connect(source, referTo<int>(*target, deliverTo),
                                 {std::make_shared<Stage>("first", log), std::make_shared<Stage>("second", log)});
    source.send(1);
    EXPECT_TRUE(c.connected());
  }
  // The source still holds the adapter, which delivers nothing any more.
  source.send(2);
  EXPECT_EQ(log, (std::vector<std::string>{"target got 1", "second gone", "first gone"}));
}

TEST(ScopedConnection, AnOwningAdapterDestroysItsStageOnDisconnect) {
  std::vector<std::string> log;
  detail::SourceDefinitionState<int> source;
  ScopedConnection c = connect(source, own<int>(std::make_unique<Stage>("owned", log), deliverTo));
  source.send(1);
  c = ScopedConnection();
  EXPECT_EQ(log, (std::vector<std::string>{"owned got 1", "owned gone"}));
  source.send(2);
  EXPECT_EQ(log.size(), 2u);
}

TEST(ScopedConnection, ReconnectingTheSourceReplacesTheEarlierConnection) {
  std::vector<std::string> log;
  detail::SourceDefinitionState<int> source;
  ScopedConnection first = connect(source, own<int>(std::make_unique<Stage>("a", log), deliverTo));
  ScopedConnection second = connect(source, own<int>(std::make_unique<Stage>("b", log), deliverTo));
  // The source let go of the first adapter: its stage went with it.
  EXPECT_FALSE(first.connected());
  source.send(3);
  EXPECT_EQ(log, (std::vector<std::string>{"a gone", "b got 3"}));
}

}  // namespace
}  // namespace qorvex::data_stream
