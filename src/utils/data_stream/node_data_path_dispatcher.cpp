#include "utils/data_stream/node_data_path_dispatcher.hpp"

#include "utils/exception/qx_exception.hpp"

namespace qorvex {

NodeDataPathDispatcher::NodeDataPathDispatcher()
    : NodeDataPathDispatcher(data_stream::makeSink<Data>([](Data data) {
        QX_THROW(QXException("Data received for unregistered subscription: " + data->path));
      })) {}

NodeDataPathDispatcher::NodeDataPathDispatcher(std::shared_ptr<data_stream::Sink<Data>> defaultSink) {
  defaultSource_.connect(std::move(defaultSink));
}

void NodeDataPathDispatcher::receive(Data data) {
  if (!data) return;
  const std::uint64_t depth = pathLevels(data->path).size();
  Source* target = nullptr;
  // Exact names only: the deepest registered node on the data's own path.
  index_.root().visitMatching(
      pathLevels(data->path),
      [&](PathIndexNode<Source>& node) {
        if (node.depth() == depth) target = &node.value();
        return node.depth() < depth;
      },
      IncludeHidden(true), false, false);
  (target ? *target : defaultSource_).send(std::move(data));
}

}  // namespace qorvex
