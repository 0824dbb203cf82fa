#pragma once
// Routes owned node data to the source registered for the data's path; data
// of other paths go to a default source.
#include "utils/data_stream/node_data.hpp"
#include "utils/data_stream/source_definition.hpp"
#include "utils/path_index/path_index_node.hpp"

#include <memory>
#include <string_view>

namespace qorvex {

class NodeDataPathDispatcher {
public:
  using Data = std::unique_ptr<NodeData>;
  using Source = data_stream::SourceDefinition<Data>;

  // The default source throws "Data received for unregistered subscription: <path>".
  NodeDataPathDispatcher();
  // The default source delivers to `defaultSink`.
  explicit NodeDataPathDispatcher(std::shared_ptr<data_stream::Sink<Data>> defaultSink);

  // The source of a path, registered on first use.
  Source& sourceFor(std::string_view path) { return index_.getOrCreate(path).first.value(); }
  // Ownership passes to the sink of the path's source.
  void receive(Data data);

  PathIndex<Source>& index() noexcept { return index_; }

private:
  PathIndex<Source> index_;
  Source defaultSource_;
};

}  // namespace qorvex
