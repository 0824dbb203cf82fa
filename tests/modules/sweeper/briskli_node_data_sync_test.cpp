#include "modules/sweeper/briskli_node_data_sync.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "simserver/sim_server.hpp"

namespace qorvex {
namespace {

std::unique_ptr<NodeData> vectorsAt(std::uint64_t start) {
  BriskDemodulatorVectorData v;
  v.decodedHeader().timestamp = start;
  return std::make_unique<detail::NodeDataHolder<BriskDemodulatorVectorData>>(
      "/dev4567/demods/0/sample", std::vector<BriskDemodulatorVectorData>{v});
}

TEST(BriskliNodeDataSync, PassesOnlyDataFromTheSyncTimeOn) {
  simserver::ServerOptions options;
  options.speed = 0;
  options.model.devices = {simserver::makeDevice("BriskLI", "dev4567")};
  simserver::SimServer server(options);
  server.start();
  ClientSession session("127.0.0.1", server.port(), std::make_unique<BinmsgConnection>(), 6);
  session.connect();
  server.advance(1.0);

  BriskSweeperParameters parameters;
  BriskliNodeDataSync sync(DeviceSerial(4567u), parameters, session);
  std::vector<std::unique_ptr<NodeData>> passed;
  sync.output().connect(data_stream::makeSink<std::unique_ptr<NodeData>>(
      [&](std::unique_ptr<NodeData> d) { passed.push_back(std::move(d)); }));

  sync.deliver(vectorsAt(10));  // before the first point: dropped
  sync.deliver(std::make_unique<detail::NodeDataHolder<CoreDemodSample>>("/x", std::vector<CoreDemodSample>{}));
  EXPECT_EQ(passed.size(), 1u);  // data without a vector timestamp passes

  parameters.gridPointIndex.set(0);
  const std::uint64_t sync0 = sync.syncTimestamp();
  EXPECT_EQ(sync0, 6000000000u);  // one second of the 6 GHz device clock
  sync.deliver(vectorsAt(sync0 - 1));
  sync.deliver(vectorsAt(sync0));
  EXPECT_EQ(passed.size(), 2u);
  session.disconnect();
}

}  // namespace
}  // namespace qorvex
