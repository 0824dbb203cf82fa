#pragma once
// Routes owned node data to the source registered for the data's path; data
// of other paths go to a default source. Any datum type with a `path` text
// member routes: the plain one here and the decoded node data of the polls.
#include "utils/data_stream/connection.hpp"
#include "utils/data_stream/node_data.hpp"
#include "utils/data_stream/source_definition.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/path_index/path_index_node.hpp"

#include <memory>
#include <string_view>

namespace qorvex {

// The default sink of a dispatcher: data nobody subscribed are a fault.
template <typename Item>
std::shared_ptr<data_stream::detail::ConnectionImpl<std::unique_ptr<Item>>> makeThrowingDefaultSink() {
  return std::make_shared<data_stream::detail::FunctionConnection<std::unique_ptr<Item>>>(
      [](std::unique_ptr<Item> data) {
        QX_THROW(QXException("Data received for unregistered subscription: " + data->path));
      });
}

template <typename Item>
class BasicNodeDataPathDispatcher {
public:
  using Data = std::unique_ptr<Item>;
  using Source = data_stream::SourceDefinition<Data>;

  // The default source throws "Data received for unregistered subscription: <path>".
  BasicNodeDataPathDispatcher() : BasicNodeDataPathDispatcher(makeThrowingDefaultSink<Item>()) {}
  // The default source delivers to `defaultSink`.
  explicit BasicNodeDataPathDispatcher(std::shared_ptr<data_stream::Sink<Data>> defaultSink) {
    defaultSource_.connect(std::move(defaultSink));
  }

  // The source of a path, registered on first use.
  Source& sourceFor(std::string_view path) { return index_.getOrCreate(path).first.value(); }

  // Ownership passes to the sink of the path's source.
  void receive(Data data) {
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

  PathIndex<Source>& index() noexcept { return index_; }

private:
  PathIndex<Source> index_;
  Source defaultSource_;
};

using NodeDataPathDispatcher = BasicNodeDataPathDispatcher<data_stream::NodeData>;

}  // namespace qorvex
