#include "utils/data_stream/node_data_path_dispatcher.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qorvex {
namespace {

using data_stream::NodeData;
using Data = NodeDataPathDispatcher::Data;

struct Collector {
  std::vector<std::string> paths;
  std::shared_ptr<data_stream::Sink<Data>> sink() {
    return data_stream::makeSink<Data>([this](Data d) { paths.push_back(d->path); });
  }
};

TEST(NodeDataPathDispatcher, RoutesToRegisteredPaths) {
  Collector fallback, demod, dev;
  NodeDataPathDispatcher dispatcher(fallback.sink());
  dispatcher.sourceFor("/dev1/demods/0/sample").connect(demod.sink());
  dispatcher.sourceFor("/dev1").connect(dev.sink());

  dispatcher.receive(std::make_unique<NodeData>("/dev1/demods/0/sample"));
  dispatcher.receive(std::make_unique<NodeData>("dev1//demods/0/sample/"));
  dispatcher.receive(std::make_unique<NodeData>("/dev1"));
  dispatcher.receive(std::make_unique<NodeData>("/dev1/demods/0/sample/extra"));  // deeper than registered
  dispatcher.receive(std::make_unique<NodeData>("/dev2/demods/0/sample"));        // never registered
  dispatcher.receive(std::make_unique<NodeData>("/dev1/demods/*/sample"));        // no wildcards here
  dispatcher.receive(std::make_unique<NodeData>("/dev1/demods"));  // intermediate node, nothing connected

  EXPECT_EQ(demod.paths, (std::vector<std::string>{"/dev1/demods/0/sample", "dev1//demods/0/sample/"}));
  EXPECT_EQ(dev.paths, (std::vector<std::string>{"/dev1"}));
  EXPECT_EQ(fallback.paths, (std::vector<std::string>{"/dev1/demods/0/sample/extra", "/dev2/demods/0/sample",
                                                      "/dev1/demods/*/sample"}));
}

TEST(NodeDataPathDispatcher, UnregisteredDataThrowsByDefault) {
  NodeDataPathDispatcher dispatcher;
  Collector registered;
  dispatcher.sourceFor("/dev1/x").connect(registered.sink());
  dispatcher.receive(std::make_unique<NodeData>("/dev1/x"));
  EXPECT_EQ(registered.paths.size(), 1u);
  try {
    dispatcher.receive(std::make_unique<NodeData>("/dev1/y"));
    ADD_FAILURE();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Data received for unregistered subscription: /dev1/y");
  }
}

TEST(SourceDefinition, DropsWithoutSinkAndReconnects) {
  data_stream::SourceDefinition<Data> source;
  EXPECT_FALSE(source.state().connected());
  source.send(std::make_unique<NodeData>("/dropped"));
  Collector first, second;
  source.connect(first.sink());
  source.connect(second.sink());
  source.send(std::make_unique<NodeData>("/a"));
  EXPECT_TRUE(first.paths.empty());
  EXPECT_EQ(second.paths, (std::vector<std::string>{"/a"}));
  source.state().disconnect();
  source.send(std::make_unique<NodeData>("/b"));
  EXPECT_EQ(second.paths.size(), 1u);
}

}  // namespace
}  // namespace qorvex
