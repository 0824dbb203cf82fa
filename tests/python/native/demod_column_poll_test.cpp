// A poll's demodulator samples moved into their columns event by event give
// the dict that converting the whole chunk at the end gives (the embedded
// interpreter is the one conversion_test.cpp starts for the program).
#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <memory>
#include <string>
#include <vector>

#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "qxInterface/qxPython/demod_column_poll.hpp"
#include "qxInterface/qxPython/py_data.hpp"

namespace qorvex::python {
namespace {

const std::string kPath = "/dev1/demods/0/sample";

std::vector<CoreDemodSample> samplesFrom(std::uint64_t first, std::size_t n) {
  std::vector<CoreDemodSample> out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto k = static_cast<double>(first + i);
    out.push_back(CoreDemodSample{8 * (first + i), k, -k, 1e5 + k, 0.5 * k, static_cast<std::uint32_t>(i),
                                  static_cast<std::uint32_t>(3 * i), k / 4, k / 8});
  }
  return out;
}

// One poll: a node in a tree, filled event by event as the poll's appends
// would, with take() after each event.
class PolledNode {
public:
  explicit PolledNode(DemodColumnPoll& poll) : poll_(poll) {
    node_ = std::make_shared<qxData<CoreDemodSample>>(true);
    node_->resize(1);
    // A poll's nodes carry their tree key as their path.
    node_->setPath(kPath);
    tree_.emplace(kPath, node_);
  }
  void event(std::size_t n) {
    recordsOnly(n);
    poll_.take(*tree_.begin());
  }
  // Records appended but not taken (no room could be made for them).
  void recordsOnly(std::size_t n) {
    const auto records = samplesFrom(next_, n);
    next_ += n;
    all_.insert(all_.end(), records.begin(), records.end());
    auto& data = node_->lastDataChunk().data;
    data.insert(data.end(), records.begin(), records.end());
  }
  // What the poll does between its slices, with the interpreter lock.
  void betweenSlices() { poll_.growBetweenSlices(tree_); }
  std::size_t inChunk() const { return node_->lastDataChunk().data.size(); }
  qxData<CoreDemodSample>& node() { return *node_; }
  // What converting every record of the poll at the end gives.
  py::object wholeChunk() const {
    auto whole = std::make_shared<qxData<CoreDemodSample>>(true);
    whole->resize(1);
    whole->lastDataChunk().data = all_;
    *whole->lastDataChunk().header = *node_->lastDataChunk().header;
    return PythonVisitor(*whole, false).result;
  }

private:
  DemodColumnPoll& poll_;
  std::shared_ptr<qxData<CoreDemodSample>> node_;
  CoreNodeTree tree_;
  std::uint64_t next_ = 0;
  std::vector<CoreDemodSample> all_;
};

void expectSameDict(const py::object& got, const py::object& want) {
  ASSERT_TRUE(got);
  const py::list gotKeys = py::list(got), wantKeys = py::list(want);
  ASSERT_TRUE(gotKeys.equal(wantKeys)) << std::string(py::repr(gotKeys));
  for (const auto& key : wantKeys) {
    if (key.cast<std::string>() == "time") {
      EXPECT_TRUE(got[key].equal(want[key]));
      continue;
    }
    const auto a = got[key].cast<py::array>(), b = want[key].cast<py::array>();
    EXPECT_TRUE(a.dtype().equal(b.dtype())) << key.cast<std::string>();
    EXPECT_TRUE(py::module_::import("numpy").attr("array_equal")(a, b).cast<bool>()) << key.cast<std::string>();
    EXPECT_TRUE(py::tuple(a.attr("shape")).equal(py::tuple(b.attr("shape"))));
    EXPECT_TRUE(a.attr("flags").attr("owndata").cast<bool>());
    EXPECT_TRUE(a.attr("flags").attr("c_contiguous").cast<bool>());
  }
}

// A poll of `flags` leaves the path's records in its node (converted at the
// poll's end, as a poll that takes nothing does).
void expectRecordsKeptInTheNode(DemodColumnPoll& poll, int flags) {
  poll.start(flags);
  PolledNode polled(poll);
  polled.event(100);
  polled.event(50);
  EXPECT_EQ(polled.inChunk(), 150u);
  EXPECT_FALSE(poll.holds(kPath));
  EXPECT_FALSE(poll.toPython(polled.node()));
}

// A path's first poll keeps its records; their count gives the next poll room.
void firstPollKeepsTheRecords(DemodColumnPoll& poll) { expectRecordsKeptInTheNode(poll, kPollFlagDefault); }

TEST(DemodColumnPoll, EventsTakenAsTheyComeGiveTheWholeChunksDict) {
  DemodColumnPoll poll;
  firstPollKeepsTheRecords(poll);
  {
    // The next poll takes the events as they come while they fit its room
    // (a quarter more than the last poll's 150).
    poll.start(kPollFlagDefault);
    PolledNode polled(poll);
    for (std::size_t n : {100u, 50u}) {
      polled.event(n);
      EXPECT_EQ(polled.inChunk(), 0u);
    }
    EXPECT_TRUE(poll.holds(kPath));
    // Past its room the columns never grow inside a slice (that would take
    // the interpreter lock under the session's): the records wait in the
    // node, and between slices the columns grow and take them.
    polled.event(120);
    EXPECT_EQ(polled.inChunk(), 120u);
    polled.event(10);
    EXPECT_EQ(polled.inChunk(), 130u);
    polled.betweenSlices();
    EXPECT_EQ(polled.inChunk(), 0u);
    // Grown for a slice as large as the last one as well: the next fits.
    polled.event(130);
    EXPECT_EQ(polled.inChunk(), 0u);
    polled.betweenSlices();
    for (std::size_t n : {400u, 7u}) polled.event(n);
    polled.betweenSlices();
    EXPECT_EQ(polled.inChunk(), 0u);
    polled.recordsOnly(30);
    polled.event(5);  // takes what was left before it too
    EXPECT_EQ(polled.inChunk(), 0u);
    polled.recordsOnly(3);  // left at the end: taken when converted
    expectSameDict(poll.toPython(polled.node()), polled.wholeChunk());
  }
  {
    // And the one after starts with room for what the last one brought.
    poll.start(kPollFlagDefault);
    PolledNode polled(poll);
    for (std::size_t n : {400u, 300u, 900u}) polled.event(n);
    expectSameDict(poll.toPython(polled.node()), polled.wholeChunk());
  }
}

TEST(DemodColumnPoll, GridHeaderShapesTheColumnsAsBefore) {
  DemodColumnPoll poll;
  firstPollKeepsTheRecords(poll);
  poll.start(kPollFlagDefault);
  PolledNode polled(poll);
  auto& header = *polled.node().lastDataChunk().header;
  header.gridrows = 3;
  header.gridcols = 4;
  polled.event(5);
  polled.event(7);
  EXPECT_TRUE(poll.holds(kPath));
  expectSameDict(poll.toPython(polled.node()), polled.wholeChunk());
}

// Room is made only for paths the last poll brought: a path that skipped a
// poll starts over (its records kept once), and one that comes back is
// taken again from the poll after.
TEST(DemodColumnPoll, APathThatSkipsAPollStartsOver) {
  DemodColumnPoll poll;
  firstPollKeepsTheRecords(poll);
  for (int round = 0; round < 2; ++round) {
    {
      poll.start(kPollFlagDefault);
      PolledNode polled(poll);
      polled.event(40);
      EXPECT_TRUE(poll.holds(kPath));
      expectSameDict(poll.toPython(polled.node()), polled.wholeChunk());
    }
    poll.start(kPollFlagDefault);  // a poll without the path
    EXPECT_FALSE(poll.holds(kPath));
    firstPollKeepsTheRecords(poll);
  }
}

TEST(DemodColumnPoll, AligningPollKeepsTheRecordsInTheNodes) {
  DemodColumnPoll poll;
  firstPollKeepsTheRecords(poll);
  expectRecordsKeptInTheNode(poll, kPollFlagAlign);
}

}  // namespace
}  // namespace qorvex::python
