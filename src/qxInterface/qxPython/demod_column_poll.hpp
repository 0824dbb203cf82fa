#pragma once
// A poll's demodulator samples moved into their NumPy columns event by event,
// while the poll waits with the interpreter lock released, rather than piled
// up as records in the nodes and converted at the end. Once a path's columns
// have taken an event of the poll, they are its node's sample sink for the
// rest of each slice of the poll: later events go from the received bytes
// straight into the columns (loss detection and fill still run on the node),
// and a poll's records are never held beside its arrays. What the caller gets
// is unchanged.
//
// A path's columns start with room for a quarter more than its last polls
// brought. Room is made only between the poll's slices, with the interpreter
// lock and without the session's: a slice runs under the session lock, where
// taking the interpreter lock could deadlock with a thread that holds it and
// waits for the session. Between slices the columns grow to hold what the
// next slice may bring; where a slice outgrows them all the same (a stream
// grown faster, a backlog), its further samples stay in the node until then.
// Nodes of module results, of more than one chunk, of many paths of few
// samples a poll, and every node of a poll that aligns the tree's timestamps
// (which needs the records) stay as they are.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "qxInterface/qxCore/nodes/core_node_tree.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/nodes/sample_sink.hpp"
#include "qxInterface/qxPython/demod_columns.hpp"

namespace qorvex::python {

namespace py = pybind11;

class DemodColumnPoll {
public:
  // With the lock, before the first slice of a poll (a poll that goes on from
  // an interrupted one goes on with what that one took).
  void start(int pollFlags);
  // Without the lock (the poll's thread released it, and holds the session
  // lock), after every append to a node of the poll's tree.
  void take(CoreNodeTree::value_type& entry) noexcept;
  // Before every poll slice: the nodes of `tree` whose columns took their
  // events in an earlier slice get them as sink from the slice's first event.
  void beginSlice(CoreNodeTree& tree) noexcept;
  // After every poll slice, thrown out of or not: no node of `tree` keeps
  // the columns as its sink past the slice.
  void endSlice(CoreNodeTree& tree) noexcept;
  // With the lock, between slices: room for what the next slice may bring,
  // and the samples that found none in the last one moved in.
  void growBetweenSlices(CoreNodeTree& tree) noexcept;
  // Begins a slice, and ends it when it goes out of scope.
  class SliceScope {
  public:
    SliceScope(DemodColumnPoll& poll, CoreNodeTree& tree) noexcept : poll_(poll), tree_(tree) {
      poll_.beginSlice(tree_);
    }
    SliceScope(const SliceScope&) = delete;
    SliceScope& operator=(const SliceScope&) = delete;
    ~SliceScope() { poll_.endSlice(tree_); }

  private:
    DemodColumnPoll& poll_;
    CoreNodeTree& tree_;
  };

  // With the lock, before a poll goes on from an interrupted one whose
  // samples must be checked again: what the columns took goes back into the
  // nodes of `tree`, ahead of their records; the columns are dropped.
  void giveBack(CoreNodeTree& tree);
  // With the lock, after a conversion that failed: the columns of nodes no
  // longer in `tree` (converted, let go) are forgotten; those of the nodes
  // left go on with them.
  void keepFor(const CoreNodeTree& tree) noexcept;
  // Samples of the path are held in columns (its node's chunk may be empty).
  bool holds(const std::string& path) const;
  bool holdsAny() const;
  // With the lock, at the poll's end: the node's chunk dict with the columns
  // taken for it, or a null object for a node this did not take.
  py::object toPython(const QxNode& node);

private:
  struct Taken final : SampleSink<CoreDemodSample> {
    explicit Taken(std::size_t capacity) : columns(capacity) {}
    bool makeRoom(std::size_t count) noexcept override;
    void appendRecords(const std::uint8_t* records, std::size_t count) noexcept override;
    void appendSample(const CoreDemodSample& sample) noexcept override;

    DemodColumns columns;
    qxData<CoreDemodSample>* node = nullptr;
    std::string path;
    // Samples held at the end of the last slice.
    std::size_t heldAfterSlice = 0;
  };
  // A node of one chunk of demodulator samples, not a module's; else null.
  static const qxData<CoreDemodSample>* takeable(const QxNode* node);
  static qxData<CoreDemodSample>* takeable(QxNode* node);
  void sinkInto(qxData<CoreDemodSample>& node, Taken& t, const std::string& path) noexcept;

  // Samples of a path in the last polls (the room to start with) and in this
  // one. Kept from poll to poll, so that a poll of many paths neither copies
  // their paths nor rebuilds the map.
  struct PollSizes {
    std::size_t last = 0;
    std::size_t now = 0;
    bool polledLast = false;
    bool polledNow = false;
    void note(std::size_t samples) {
      now = samples;
      polledNow = true;
    }
  };

  bool enabled_ = false;
  std::unordered_map<std::string, Taken> taken_;
  std::unordered_map<const QxNode*, Taken*> byNode_;
  // Paths whose nodes have their columns as sink in this slice.
  std::vector<std::string> sinks_;
  // Element addresses stay valid while the map grows.
  std::unordered_map<std::string, PollSizes> sizes_;
};

}  // namespace qorvex::python
