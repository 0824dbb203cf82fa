// Node data to Python objects, checked inside an embedded interpreter.
#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <functional>
#include <random>
#include <utility>

#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/core_scope_wave.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"
#include "qxInterface/qxPython/py_data.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex::python {
namespace {

class Interpreter : public ::testing::Environment {
public:
  void SetUp() override { interpreter_ = std::make_unique<py::scoped_interpreter>(); }
  void TearDown() override { interpreter_.reset(); }

private:
  std::unique_ptr<py::scoped_interpreter> interpreter_;
};
const auto* const kInterpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

template <typename T>
std::shared_ptr<qxData<T>> nodeWithChunks(std::vector<std::vector<T>> chunks, bool timestamped = true) {
  auto node = std::make_shared<qxData<T>>(timestamped);
  node->chunks.clear();
  for (auto& data : chunks) {
    auto chunk = std::make_shared<qxDataChunk<T>>();
    chunk->data = std::move(data);
    node->chunks.push_back(chunk);
  }
  return node;
}

std::vector<py::ssize_t> shapeOf(const py::handle& a) { return a.cast<py::array>().request().shape; }

std::vector<CoreDemodSample> demodSamples(std::size_t n) {
  std::vector<CoreDemodSample> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i].timestamp = 100 + i;
    out[i].x = static_cast<double>(i);
  }
  return out;
}

// What a chunk of three samples of one type turns into: every column's key
// in order, its dtype and its values (a Python literal), each array new and
// C-contiguous; "time" last where the type has one.
struct ColumnSpec {
  const char* key;
  const char* dtype;
  const char* values;
};

struct ColumnChunkCase {
  const char* name;
  std::function<py::object()> convert;
  std::vector<ColumnSpec> columns;
  bool endsWithTime;
};

template <typename T, typename Make>
std::function<py::object()> threeSamples(Make make, bool timestamped = true) {
  return [make, timestamped] {
    std::vector<T> samples;
    for (int i = 0; i < 3; ++i) samples.push_back(make(i));
    return PythonVisitor(*nodeWithChunks<T>({samples}, timestamped), false).result;
  };
}

const std::vector<ColumnChunkCase>& columnChunkCases() {
  static const std::vector<ColumnChunkCase> cases = {
      {"Demodulator",
       threeSamples<CoreDemodSample>([](int i) {
         return CoreDemodSample{10u + i, 0.5 + i, 1.5 + i, 1e3 + i, 0.25 + i, 7u + i, 9u + i, 2.5 + i, 3.5 + i};
       }),
       {{"timestamp", "uint64", "[10, 11, 12]"},
        {"x", "float64", "[0.5, 1.5, 2.5]"},
        {"y", "float64", "[1.5, 2.5, 3.5]"},
        {"frequency", "float64", "[1000, 1001, 1002]"},
        {"phase", "float64", "[0.25, 1.25, 2.25]"},
        {"dio", "uint32", "[7, 8, 9]"},
        {"trigger", "uint32", "[9, 10, 11]"},
        {"auxin0", "float64", "[2.5, 3.5, 4.5]"},
        {"auxin1", "float64", "[3.5, 4.5, 5.5]"}},
       true},
      {"AuxIn",
       threeSamples<CoreAuxInSample>([](int i) { return CoreAuxInSample{20u + i, 0.5 * i, -1.0 * i}; }),
       {{"timestamp", "uint64", "[20, 21, 22]"},
        {"auxin0", "float64", "[0, 0.5, 1]"},
        {"auxin1", "float64", "[0, -1, -2]"}},
       true},
      {"Dio",
       threeSamples<CoreDioSample>([](int i) { return CoreDioSample{30u + i, 0xFFFFFFF0u + i}; }),
       {{"timestamp", "uint64", "[30, 31, 32]"}, {"dio", "uint32", "[4294967280, 4294967281, 4294967282]"}},
       true},
      {"Impedance",
       threeSamples<CoreImpedanceSample>([](int i) {
         CoreImpedanceSample s;
         s.timestamp = 40u + i;
         s.realz = 1.0 + i;
         s.imagz = -2.0 - i;
         s.frequency = 100.0 * i;
         s.phase = 0.5 * i;
         s.flags = 3u + i;
         s.trigger = 5u + i;
         s.param0 = 1.25 * i;
         s.param1 = 2.25 * i;
         s.drive = 0.75 + i;
         s.bias = -0.5 + i;
         return s;
       }),
       {{"timestamp", "uint64", "[40, 41, 42]"},
        {"z", "complex128", "[1-2j, 2-3j, 3-4j]"},
        {"frequency", "float64", "[0, 100, 200]"},
        {"phase", "float64", "[0, 0.5, 1]"},
        {"flags", "uint32", "[3, 4, 5]"},
        {"trigger", "uint32", "[5, 6, 7]"},
        {"param0", "float64", "[0, 1.25, 2.5]"},
        {"param1", "float64", "[0, 2.25, 4.5]"},
        {"drive", "float64", "[0.75, 1.75, 2.75]"},
        {"bias", "float64", "[-0.5, 0.5, 1.5]"}},
       true},
      {"Counter",
       threeSamples<CoreCounterSample>([](int i) { return CoreCounterSample{50u + i, -1 - i, 0x80000000u + i}; }),
       {{"timestamp", "uint64", "[50, 51, 52]"},
        {"counter", "int32", "[-1, -2, -3]"},
        {"trigger", "int32", "[-2147483648, -2147483647, -2147483646]"}},
       false},
      {"Trigger",
       threeSamples<CoreTriggerSample>([](int i) {
         return CoreTriggerSample{60u + i, 70u + i, 1u + i, 2u + i, 3u + i, 4u + i, 5u + i};
       }),
       {{"timestamp", "uint64", "[60, 61, 62]"},
        {"sampletick", "uint64", "[70, 71, 72]"},
        {"trigger", "uint32", "[1, 2, 3]"},
        {"missedtriggers", "uint32", "[2, 3, 4]"},
        {"awgtrigger", "uint32", "[3, 4, 5]"},
        {"dio", "uint32", "[4, 5, 6]"},
        {"sequenceindex", "uint32", "[5, 6, 7]"}},
       false},
      {"Complex",
       threeSamples<CoreComplex>([](int i) { return CoreComplex{80u + i, 0.5 * i, 1.0 + i}; }),
       {{"timestamp", "uint64", "[80, 81, 82]"}, {"value", "complex128", "[1j, 0.5+2j, 1+3j]"}},
       false},
      {"TypedDouble",
       threeSamples<CoreDouble>([](int i) { return CoreDouble{90u + i, -0.5 * i}; }),
       {{"timestamp", "uint64", "[90, 91, 92]"}, {"value", "float64", "[0, -0.5, -1]"}},
       false},
      {"TypedInteger",
       threeSamples<CoreInteger>([](int i) { return CoreInteger{100u + i, -(std::int64_t{1} << 40) + i}; }),
       {{"timestamp", "uint64", "[100, 101, 102]"},
        {"value", "int64", "[-1099511627776, -1099511627775, -1099511627774]"}},
       false},
      {"String",
       threeSamples<CoreString>([](int i) { return CoreString{110u + i, std::string(1, static_cast<char>('a' + i))}; }),
       {{"timestamp", "uint64", "[110, 111, 112]"}, {"value", "object", "['a', 'b', 'c']"}},
       false},
  };
  return cases;
}

class ColumnChunks : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ColumnChunks, KeysDtypesContiguityAndValues) {
  const ColumnChunkCase& c = columnChunkCases()[GetParam()];
  py::module_ np = py::module_::import("numpy");
  py::dict d = c.convert();
  std::vector<std::string> expectedKeys;
  for (const ColumnSpec& column : c.columns) expectedKeys.push_back(column.key);
  if (c.endsWithTime) expectedKeys.push_back("time");
  std::vector<std::string> keys;
  for (const auto& key : d) keys.push_back(key.first.cast<std::string>());
  EXPECT_EQ(keys, expectedKeys);
  for (const ColumnSpec& column : c.columns) {
    SCOPED_TRACE(column.key);
    py::object a = d[column.key];
    ASSERT_TRUE(py::isinstance<py::array>(a));
    EXPECT_EQ(a.attr("dtype").attr("name").cast<std::string>(), column.dtype);
    EXPECT_TRUE(a.attr("flags")["C_CONTIGUOUS"].cast<bool>());
    EXPECT_TRUE(a.attr("flags")["OWNDATA"].cast<bool>());
    EXPECT_EQ(shapeOf(a), (std::vector<py::ssize_t>{3}));
    py::object expected = np.attr("array")(py::eval(column.values), column.dtype);
    EXPECT_TRUE(np.attr("array_equal")(a, expected).cast<bool>())
        << py::repr(a).cast<std::string>() << " is not " << column.values;
  }
}

INSTANTIATE_TEST_SUITE_P(Conversion, ColumnChunks, ::testing::Range<std::size_t>(0, columnChunkCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(columnChunkCases()[info.param].name);
                         });

TEST(Conversion, GridShapesColumnsRowMajor) {
  auto node = nodeWithChunks<CoreDemodSample>({demodSamples(12)});
  auto& header = *node->chunks.back()->header;
  header.gridrows = 3;
  header.gridcols = 4;
  py::dict d = PythonVisitor(*node, false).result;
  EXPECT_EQ(shapeOf(d["x"]), (std::vector<py::ssize_t>{3, 4}));
  EXPECT_EQ(d["x"].attr("__getitem__")(py::make_tuple(1, 1)).cast<double>(), 5.0);
  EXPECT_FALSE(d.contains("header"));
}

TEST(Conversion, GridThatDoesNotMatchTheDataIsNotTrusted) {
  auto node = nodeWithChunks<CoreDemodSample>({demodSamples(10)});
  auto& header = *node->chunks.back()->header;
  header.gridrows = 3;
  header.gridcols = 4;
  py::dict d = PythonVisitor(*node, false).result;
  EXPECT_EQ(shapeOf(d["x"]), (std::vector<py::ssize_t>{10}));
  header.gridrows = 0x10000;
  header.gridcols = 0x10000;  // the product needs more than 32 bits
  d = PythonVisitor(*node, false).result;
  EXPECT_EQ(shapeOf(d["timestamp"]), (std::vector<py::ssize_t>{10}));
}

TEST(Conversion, ValidHeaderIsTheFirstKey) {
  auto node = nodeWithChunks<CoreDioSample>({{CoreDioSample{1, 2}}});
  node->chunks.back()->header = std::make_shared<ChunkHeader>(5, "name");
  py::dict d = PythonVisitor(*node, false).result;
  auto keys = py::list(d);
  EXPECT_EQ(keys[0].cast<std::string>(), "header");
  EXPECT_EQ(d["header"]["name"].cast<std::string>(), "name");
  EXPECT_EQ(py::len(d["header"]), 25u);
  EXPECT_EQ(keys[py::len(keys) - 1].cast<std::string>(), "time");
}

TEST(Conversion, TypedAndUntypedDoubles) {
  auto typed = nodeWithChunks<CoreDouble>({{CoreDouble{1, 2.5}}}, true);
  py::dict d = PythonVisitor(*typed, false).result;
  EXPECT_EQ(py::list(d).size(), 2u);
  auto plain = nodeWithChunks<CoreDouble>({{CoreDouble{1, 2.5}}}, false);
  py::object a = PythonVisitor(*plain, false).result;
  ASSERT_TRUE(py::isinstance<py::array>(a));
  EXPECT_EQ(a.attr("dtype").attr("name").cast<std::string>(), "float64");
}

TEST(Conversion, ModuleNodesGiveEveryChunkOthersTheLast) {
  auto node = nodeWithChunks<CoreDouble>({{CoreDouble{1, 1.0}}, {CoreDouble{2, 2.0}}, {CoreDouble{3, 3.0}}}, false);
  py::object last = PythonVisitor(*node, false).result;
  EXPECT_EQ(last.attr("__getitem__")(0).cast<double>(), 3.0);
  node->setModuleNode(true);
  py::list all = PythonVisitor(*node, false).result;
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].attr("__getitem__")(0).cast<double>(), 1.0);
  auto empty = std::make_shared<qxData<CoreDouble>>(true);
  empty->chunks.clear();
  EXPECT_EQ(py::len(PythonVisitor(*empty, false).result), 0u);
  QxNodeNone none;
  EXPECT_TRUE(py::isinstance<py::list>(PythonVisitor(none, false).result));
}

TEST(Conversion, CounterFieldsAreSigned) {
  auto node = nodeWithChunks<CoreCounterSample>({{CoreCounterSample{1, -5, 0x80000000u}}});
  py::dict d = PythonVisitor(*node, false).result;
  EXPECT_EQ(d["counter"].attr("__getitem__")(0).cast<int>(), -5);
  EXPECT_LT(d["trigger"].attr("__getitem__")(0).cast<long long>(), 0);
}

TEST(Conversion, VectorElements) {
  auto bytes = [](std::string s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  ByteBuffer abc = bytes(std::string("abc\0", 4));
  EXPECT_EQ(vectorElementsToPython(6, &abc).cast<std::string>(), "abc");
  ByteBuffer leadingNul = bytes(std::string("\0ab", 3));
  EXPECT_EQ(vectorElementsToPython(6, &leadingNul).cast<std::string>(), "");
  ByteBuffer five = bytes("12345");
  EXPECT_EQ(py::len(vectorElementsToPython(1, &five)), 2u);
  EXPECT_EQ(py::len(vectorElementsToPython(5, nullptr)), 0u);
  try {
    vectorElementsToPython(9, &five);
    FAIL();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Unknown vector element type 9");
  }
}

CoreScopeWave scopeRecord(std::uint32_t channels, std::uint32_t n, std::uint8_t format, std::size_t samples) {
  CoreScopeWave w = CoreScopeWave::defaultConstruct();
  w.enabledchannels = channels;
  w.samplecount = n;
  w.sampleformat = format;
  w.dataInt16.resize(samples);
  w.dataInt32.resize(samples);
  w.dataFloat.resize(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    w.dataInt16[i] = static_cast<std::int16_t>(i);
    w.dataInt32[i] = static_cast<std::int32_t>(i);
    w.dataFloat[i] = static_cast<float>(i);
  }
  return w;
}

TEST(Conversion, ScopeLayouts) {
  auto node = nodeWithChunks<CoreScopeWave>({{scopeRecord(2, 5, 1, 10)}});
  py::list l = PythonVisitor(*node, false).result;
  py::dict d = l[0];
  EXPECT_EQ(shapeOf(d["wave"]), (std::vector<py::ssize_t>{2, 5}));
  EXPECT_EQ(d["wave"].attr("dtype").attr("name").cast<std::string>(), "int32");
  EXPECT_EQ(d["wave"].attr("__getitem__")(py::make_tuple(1, 0)).cast<int>(), 5);
  node->chunks.back()->data[0].sampleformat = 5;
  d = py::list(PythonVisitor(*node, false).result)[0];
  EXPECT_EQ(shapeOf(d["wave"]), (std::vector<py::ssize_t>{5, 2}));
  EXPECT_EQ(py::len(d["channelenable"]), 4u);
  auto legacy = nodeWithChunks<CoreScopeWave>({{scopeRecord(1, 5, 0, 7)}}, false);
  d = py::list(PythonVisitor(*legacy, false).result)[0];
  EXPECT_EQ(shapeOf(d["wave"]), (std::vector<py::ssize_t>{7}));
  EXPECT_TRUE(d.contains("triggerchannel"));
}

TEST(Conversion, ScopeWithFewerSamplesThanItClaimsIsTruncated) {
  auto node = nodeWithChunks<CoreScopeWave>({{scopeRecord(2, 100, 0, 10)}});
  py::dict d = py::list(PythonVisitor(*node, false).result)[0];
  EXPECT_EQ(shapeOf(d["wave"]), (std::vector<py::ssize_t>{2, 5}));
  node->chunks.back()->data[0].sampleformat = 4;
  d = py::list(PythonVisitor(*node, false).result)[0];
  EXPECT_EQ(shapeOf(d["wave"]), (std::vector<py::ssize_t>{5, 2}));
}

// Random scope records and grids: whatever sizes the data claims, the
// conversion stays inside its buffers (run under AddressSanitizer).
TEST(Conversion, RandomScopeRecordsAndGridsStayInBounds) {
  std::mt19937 rng(1234);
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t channels = rng() % 8;
    const std::uint32_t n = rng() % 64;
    CoreScopeWave w = scopeRecord(channels, n, static_cast<std::uint8_t>(rng() % 8), rng() % 200);
    w.flags = static_cast<std::uint8_t>(rng() % 16);
    w.totalsamples = rng() % 300;
    auto node = nodeWithChunks<CoreScopeWave>({{w}}, rng() % 2 == 0);
    ASSERT_NO_THROW(PythonVisitor(*node, false));
    auto demod = nodeWithChunks<CoreDemodSample>({demodSamples(rng() % 30)});
    demod->chunks.back()->header->gridrows = rng() % 7;
    demod->chunks.back()->header->gridcols = rng() % 7;
    ASSERT_NO_THROW(PythonVisitor(*demod, false));
  }
}

std::shared_ptr<QxNode> doubleNode(const std::string& path, double value) {
  auto node = nodeWithChunks<CoreDouble>({{CoreDouble{1, value}}}, false);
  node->setPath(path);
  return node;
}

TEST(Conversion, NestedFormNaturalOrderAndDeeperPathsWin) {
  CoreNodeTree tree;
  tree["/dev8/demods/10/rate"] = doubleNode("/dev8/demods/10/rate", 10);
  tree["/dev8/demods/2/rate"] = doubleNode("/dev8/demods/2/rate", 2);
  tree["/dev8/a/b"] = doubleNode("/dev8/a/b", 1);
  tree["/dev8/a/b/c"] = doubleNode("/dev8/a/b/c", 3);
  py::dict d = nodeMapToPython(tree, false, false);
  py::dict demods = d["dev8"]["demods"];
  EXPECT_EQ(py::list(demods)[0].cast<std::string>(), "2");
  EXPECT_EQ(py::list(demods)[1].cast<std::string>(), "10");
  py::dict b = d["dev8"]["a"]["b"];
  EXPECT_EQ(py::list(b).size(), 1u);
  EXPECT_TRUE(b.contains("c"));
  EXPECT_EQ(py::len(nodeMapToPython(CoreNodeTree{}, false, false)), 0u);
}

// A poll hands its tree over: the result is the one the tree gives when only
// read, and no node outlives the conversion.
TEST(Conversion, TakenTreeGivesTheSameResultAndFreesEveryNode) {
  py::dict scope;
  py::exec(R"(
import numpy as np
def same(a, b):
    if isinstance(a, dict):
        return type(a) is type(b) and list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, np.ndarray):
        return (isinstance(b, np.ndarray) and a.dtype == b.dtype and a.shape == b.shape
                and b.flags.c_contiguous and b.flags.owndata and np.array_equal(a, b))
    return a == b
)", scope);
  for (const bool flat : {true, false}) {
    SCOPED_TRACE(flat ? "flat" : "nested");
    CoreNodeTree tree;
    std::vector<std::weak_ptr<QxNode>> nodes;
    for (const char* path : {"/dev8/demods/0/sample", "/dev8/demods/1/sample", "/dev8/auxins/0/values"}) {
      std::shared_ptr<QxNode> node = nodeWithChunks<CoreDemodSample>({demodSamples(3), demodSamples(5)});
      node->setPath(path);
      tree[path] = node;
      nodes.push_back(node);
    }
    tree["/dev8/demods/0/rate"] = doubleNode("/dev8/demods/0/rate", 7);
    nodes.push_back(tree["/dev8/demods/0/rate"]);
    py::object expected = nodeMapToPython(std::as_const(tree), flat, false);
    py::object taken = nodeMapToPython(std::move(tree), flat, false);
    EXPECT_TRUE(scope["same"](expected, taken).cast<bool>());
    for (const auto& node : nodes) EXPECT_TRUE(node.expired());
  }
}

TEST(Conversion, FlatGetKeepsSessionOrderAndLaterValue) {
  std::vector<std::shared_ptr<QxNode>> nodes = {doubleNode("/dev8/b", 1), doubleNode("/dev8/a", 2),
                                                doubleNode("/dev8/b", 3)};
  py::object flat = nodeListToPython(nodes, true, false);
  py::list keys(flat);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].cast<std::string>(), "/dev8/b");
  EXPECT_EQ(flat["/dev8/b"].attr("__getitem__")(0).cast<double>(), 3.0);
  py::dict nested = nodeListToPython(nodes, false, false);
  EXPECT_EQ(nested["dev8"]["b"].attr("__getitem__")(0).cast<double>(), 3.0);
}

TEST(Conversion, SweeperColumnsAfterFixedKeys) {
  CoreSweeperWave w = CoreSweeperWave::defaultConstruct();
  w.doubleColumns().clear();
  w.integerColumns().clear();
  w.doubleColumns()["x"] = {1.0};
  w.doubleColumns()["frequency"] = {2.0};
  w.integerColumns()["count"] = {3};
  auto node = nodeWithChunks<CoreSweeperWave>({{w}});
  py::dict d = py::list(PythonVisitor(*node, false).result)[0];
  std::vector<std::string> keys;
  for (auto k : py::list(d)) keys.push_back(k.cast<std::string>());
  EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "samplecount", "flags", "sampleformat", "sweepmode",
                                            "bandwidthmode", "frequency", "x", "count"}));
}

TEST(Conversion, InvalidUtf8TextIsRefused) {
  try {
    textToPython("\xff\xfe");
    FAIL();
  } catch (const QXException& e) {
    EXPECT_EQ(e.message(),
              "Could not allocate string object! The text is not UTF-8: '\\xff\\xfe' (the bytes that are not UTF-8 "
              "shown as \\xNN).");
  }
  EXPECT_EQ(textToPython("").cast<std::string>(), "");
}

}  // namespace
}  // namespace qorvex::python
