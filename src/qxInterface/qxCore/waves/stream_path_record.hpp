#pragma once
// What the poll of one path's events needs, kept in one place and found once
// per event: the path's decoder, node data to hand its plain events on in,
// where its loss-handler entry, stream end and tree node are, and the memory
// of its nodes that callers have let go of. Those
// places belong to their own owners; each is remembered with the generation
// its owner had when it was looked up, and looked up again once the owner
// has dropped entries since.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qxInterface/qxCore/nodes/core_node_tree.hpp"
#include "qxInterface/qxCore/waves/device_timestamps.hpp"
#include "qxInterface/qxCore/waves/missing_sample_handler.hpp"
#include "qxInterface/qxCore/waves/node_data.hpp"
#include "qxInterface/qxCore/waves/node_return_slot.hpp"
#include "qxInterface/qxCore/waves/sample_stream_ends.hpp"

namespace qorvex {

// A place in a structure owned elsewhere, valid while that structure's
// generation is the one it was found in (generations start at 1).
template <typename T>
struct RememberedPlace {
  T* place = nullptr;
  std::uint64_t generation = 0;

  T* at(std::uint64_t current) const noexcept { return generation == current ? place : nullptr; }
  void remember(T* found, std::uint64_t current) noexcept {
    place = found;
    generation = current;
  }
};

struct StreamPathRecord {
  // `processor` null: the path's events pass on as they are.
  StreamPathRecord(std::string lowerCasePath, std::unique_ptr<detail::QxEventProcessor> processor)
      : path(std::move(lowerCasePath)), processor(std::move(processor)), plain(path) {}
  StreamPathRecord(const StreamPathRecord&) = delete;
  StreamPathRecord& operator=(const StreamPathRecord&) = delete;
  // Memory of the path's nodes still held by callers is freed when they let go.
  ~StreamPathRecord() { returns->close(); }

  const std::string path;  // lower-cased
  // The forms the path arrived in, by which the record is found.
  std::vector<std::string> arrivedForms;
  std::unique_ptr<detail::QxEventProcessor> processor;
  detail::QxEventHolder plain;         // a plain event, reused for every one
  std::unique_ptr<NodeData> decoded;   // the processor's last result

  RememberedPlace<MissingSampleHandler::Impl> handlerEntry;
  RememberedPlace<SampleStreamEnds::End> streamEnd;
  // The stream end the path's newest node resumed at its making: a poll
  // that continues that node under other flags checks its samples from it.
  SampleStreamEnds::End startedFrom;
  // The path's node in the tree being filled; its generation is the tree
  // pass of the poll runner that found it.
  CoreNodeTree::iterator treePosition{};
  std::uint64_t treePass = 0;
  // Found by the path's name at its first node, not for every new node; a
  // device's time base does not change within a connection (the records go
  // when the session connects anew).
  std::optional<bool> equisampled;
  std::optional<double> timeBase;
  // The entry of the path's device in the device timestamps, valid while
  // the list's generation is deviceListGeneration (0: not looked up).
  std::uint64_t deviceListGeneration = 0;
  std::optional<std::size_t> deviceEntry;
  // The path's nodes come back here; a new node takes over their memory.
  const std::shared_ptr<NodeReturnSlot> returns = std::make_shared<NodeReturnSlot>();
};

}  // namespace qorvex
