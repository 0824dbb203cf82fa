#include "support/save_fixture/save_fixture_cases.hpp"

#include "qxInterface/qxCore/nodes/node_element_types.hpp"

#include <boost/json.hpp>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace qorvex::test {

namespace json = boost::json;

namespace {

double value(std::size_t i, double scale) { return scale * (static_cast<double>(i) + 0.123456789) * (i % 2 ? -1 : 1); }

// `describe` gives the JSON of a record; nullptr lists the chunks by their
// sizes alone ("sizes" instead of "chunks"), for chunks too long to list.
template <typename T, typename Fill, typename Describe>
void addNode(SaveFixtureCase& c, const std::string& path, const std::string& type, bool module,
             const std::vector<std::size_t>& chunkSizes, Fill fill, Describe describe,
             std::shared_ptr<ChunkHeader> header = nullptr, bool timestamped = true) {
  constexpr bool kSizesOnly = std::is_null_pointer_v<Describe>;
  auto node = std::make_shared<qxData<T>>(timestamped);
  node->setPath(path);
  node->setModuleNode(module);
  json::array chunks;
  std::size_t index = 0;
  for (const auto size : chunkSizes) {
    node->growBy(1);
    auto& chunk = node->lastDataChunk();
    if (header) *chunk.header = *header;
    chunk.header->name = header ? header->name : "";
    chunk.lastTimestamp = 1000 + index;
    json::array records;
    for (std::size_t i = 0; i < size; ++i, ++index) {
      T record = fill(index);
      if constexpr (!kSizesOnly) records.push_back(describe(record));
      chunk.data.push_back(std::move(record));
      node->lastSample = chunk.data.back();
    }
    if constexpr (kSizesOnly) {
      chunks.push_back(size);
    } else {
      chunks.push_back(std::move(records));
    }
  }
  c.tree[path] = node;
  c.expected[path] =
      json::object{{"type", type}, {"module", module}, {kSizesOnly ? "sizes" : "chunks", std::move(chunks)}};
}

std::shared_ptr<ChunkHeader> gridHeader(std::uint32_t cols, std::uint32_t rows, std::uint32_t direction) {
  auto h = std::make_shared<ChunkHeader>(4096, "a&#38;b");
  h->systemtime = 1678197909ULL;  // seconds, as the library stamps it
  h->gridcols = cols;
  h->gridrows = rows;
  h->griddirection = direction;
  h->gridmode = 2;
  h->gridcoldelta = 0.25;
  return h;
}

json::object demodJson(const CoreDemodSample& s) {
  return {{"timestamp", s.timestamp}, {"x", s.x},     {"y", s.y},           {"freq", s.frequency},
          {"phase", s.phase},         {"dio", s.dio}, {"trigger", s.trigger}, {"auxin0", s.auxin0},
          {"auxin1", s.auxin1}};
}
CoreDemodSample demod(std::size_t i) {
  return {1234567 + 100 * i, value(i, 1e-4), value(i, 2.5e-5), 1e6 + 1e-5 * static_cast<double>(i), 1.5708,
          static_cast<std::uint32_t>(i), 0, 0.1 * static_cast<double>(i), 0.2};
}
json::object impedanceJson(const CoreImpedanceSample& s) {
  return {{"timestamp", s.timestamp}, {"realz", s.realz},   {"imagz", s.imagz},   {"freq", s.frequency},
          {"phase", s.phase},         {"flags", s.flags},   {"trigger", s.trigger}, {"param0", s.param0},
          {"param1", s.param1},       {"drive", s.drive},   {"bias", s.bias}};
}
CoreImpedanceSample impedance(std::size_t i) {
  return {5000000 + 1000 * i, value(i, 50.0), value(i, -3.0), 1000.0 * std::pow(1.5, static_cast<double>(i)),
          0.5, static_cast<std::uint32_t>(i * 3), 1, 1e-3, 2e-3, 0.1, 0.0};
}
CoreDouble doubleSample(std::size_t i) { return {2000 + i, value(i, 3.25)}; }
json::object doubleJson(const CoreDouble& s) { return {{"timestamp", s.timestamp}, {"value", s.value}}; }

const char* const texts[] = {"plain", "semi;colon", "com,ma", "q\"uote", "line\nbreak", "tab\there", "cr\rx"};

SaveFixtureCase samples() {
  SaveFixtureCase c;
  addNode<CoreDemodSample>(c, "/dev1234/demods/0/sample", "demod", true, {3, 0, 2}, demod, demodJson,
                           gridHeader(0, 0, 0));
  addNode<CoreImpedanceSample>(c, "/dev1234/imps/0/sample", "impedance", true, {4}, impedance, impedanceJson,
                               gridHeader(0, 0, 0));
  addNode<CoreDouble>(c, "/dev1234/oscs/0/freq", "double", false, {2, 3}, doubleSample, doubleJson);
  addNode<CoreInteger>(
      c, "/dev1234/sigouts/0/on", "integer", false, {2},
      [](std::size_t i) { return CoreInteger{3000 + i, -1234567 * static_cast<std::int64_t>(i + 1)}; },
      [](const CoreInteger& s) { return json::object{{"timestamp", s.timestamp}, {"value", s.value}}; });
  addNode<CoreString>(
      c, "/dev1234/features/devtype", "string", false, {7},
      [](std::size_t i) { return CoreString{4000 + i, texts[i % 7]}; },
      [](const CoreString& s) { return json::object{{"timestamp", s.timestamp}, {"value", s.value}}; });
  addNode<CoreTreeChange>(
      c, "/dev1234/tree/changes", "treechange", false, {2},
      [](std::size_t i) { return CoreTreeChange{5000 + i, static_cast<std::uint32_t>(i), texts[(i + 1) % 7]}; },
      [](const CoreTreeChange& s) {
        return json::object{{"timestamp", s.timestamp}, {"action", s.action}, {"name", s.name}};
      });
  addNode<CoreAuxInSample>(
      c, "/dev1234/auxins/0/sample", "auxin", false, {2},
      [](std::size_t i) { return CoreAuxInSample{6000 + i, value(i, 0.5), value(i, 1.5)}; },
      [](const CoreAuxInSample& s) { return json::object{{"timestamp", s.timestamp}, {"ch0", s.ch0}, {"ch1", s.ch1}}; });
  addNode<CoreComplex>(
      c, "/dev1234/complex/0/value", "complex", false, {2},
      [](std::size_t i) { return CoreComplex{7000 + i, value(i, 2.0), value(i, -0.5)}; },
      [](const CoreComplex& s) { return json::object{{"timestamp", s.timestamp}, {"real", s.real}, {"imag", s.imag}}; });
  addNode<CoreDioSample>(
      c, "/dev1234/dios/0/input", "dio", false, {2},
      [](std::size_t i) { return CoreDioSample{8000 + i, static_cast<std::uint32_t>(0xff00 + i)}; },
      [](const CoreDioSample& s) { return json::object{{"timestamp", s.timestamp}, {"bits", s.dio}}; });
  addNode<CoreCounterSample>(
      c, "/dev1234/cnts/0/sample", "counter", false, {2},
      [](std::size_t i) { return CoreCounterSample{9000 + i, -5 + static_cast<std::int32_t>(i), 1}; },
      [](const CoreCounterSample& s) {
        return json::object{{"timestamp", s.timestamp}, {"counter", s.counter}, {"trigger", s.trigger}};
      });
  addNode<CoreTriggerSample>(
      c, "/dev1234/trigger/0/sample", "trigger", false, {1},
      [](std::size_t i) { return CoreTriggerSample{9500 + i, 77, 1, 2, 3, 4, 5}; },
      [](const CoreTriggerSample& s) {
        return json::object{{"timeStamp", s.timestamp}, {"sampleTick", s.sampletick}, {"trigger", s.trigger},
                            {"missedTriggers", s.missedtriggers}, {"awgTrigger", s.awgtrigger}, {"dio", s.dio},
                            {"sequenceIndex", s.sequenceindex}};
      });
  addNode<CoreAsyncReply>(
      c, "/dev1234/replies/0", "asyncreply", false, {1},
      [](std::size_t i) { return CoreAsyncReply{9700 + i, 9600, 3, 0x8000, 42}; },
      [](const CoreAsyncReply& s) {
        return json::object{{"timestamp", s.timestamp}, {"sampletimestamp", s.sampletimestamp},
                            {"command", s.command}, {"resultcode", static_cast<std::int32_t>(s.resultcode)},
                            {"tag", s.tag}};
      });
  addNode<std::string>(
      c, "/dev1234/bytes/0", "bytes", false, {2}, [](std::size_t i) { return std::string(texts[(i + 2) % 7]); },
      [](const std::string& s) { return json::object{{"value", s}}; });
  // All chunks empty: one line, the cached last value.
  auto empty = std::make_shared<qxData<CoreDouble>>(true);
  empty->setPath("/dev1234/oscs/1/freq");
  empty->growBy(2);
  empty->lastSample = CoreDouble{99, 0.5};
  c.tree["/dev1234/oscs/1/freq"] = empty;
  c.expected["/dev1234/oscs/1/freq"] = json::object{
      {"type", "double"}, {"module", false},
      {"chunks", json::array{json::array{json::object{{"timestamp", 99}, {"value", 0.5}}}}}};
  return c;
}

CoreSweeperWave sweeperWave(std::size_t points, std::size_t shortBy) {
  auto w = CoreSweeperWave::defaultConstruct();
  w.samplecount = points;
  w.timestamp = 123456789;
  auto& d = w.doubleColumns();
  auto& n = w.integerColumns();
  for (std::size_t i = 0; i < points; ++i) {
    d["frequency"].push_back(1000.0 * std::pow(10.0, static_cast<double>(i) / 3.0) + 1e-9);
    d["realz"].push_back(value(i, 100.0));
    d["imagz"].push_back(value(i, -20.0));
    d["r"].push_back(value(i, 1e-3));
    if (i + shortBy < points) d["phase"].push_back(0.25 * static_cast<double>(i));
    if (i + shortBy < points) n["flags"].push_back(static_cast<std::int64_t>(i));
    n["nexttimestamp"].push_back(static_cast<std::int64_t>(1000000 + 21 * i));
    d["drive"].push_back(0.1);
    d["bias"].push_back(0.0);
  }
  return w;
}

json::object sweeperJson(const CoreSweeperWave& w) {
  json::object columns;
  for (const auto& [name, values] : w.doubleColumns()) columns[name] = json::value_from(values);
  json::object integers;
  for (const auto& [name, values] : w.integerColumns()) integers[name] = json::value_from(values);
  return {{"timestamp", w.timestamp}, {"samplecount", w.samplecount}, {"double", columns}, {"integer", integers}};
}

SaveFixtureCase waves() {
  SaveFixtureCase c;
  addNode<CoreSweeperWave>(
      c, "/dev1234/demods/0/sample", "sweeper", true, {1, 1}, [](std::size_t i) { return sweeperWave(5 + i, 0); },
      sweeperJson, gridHeader(0, 0, 0));
  addNode<CoreScopeWave>(
      c, "/dev1234/scopes/0/wave", "scope", true, {2},
      [](std::size_t i) {
        auto w = CoreScopeWave::defaultConstruct();
        w.timestamp = 10 + i;
        w.dt = 1e-6;
        w.sampleformat = 0;
        w.channelscaling = {1.0f, 0.5f, 0, 0};
        for (int k = 0; k < 8 + static_cast<int>(i); ++k) w.dataInt16.push_back(static_cast<std::int16_t>(k * 1000 - 3000));
        w.samplecount = static_cast<std::uint32_t>(w.dataInt16.size());
        return w;
      },
      [](const CoreScopeWave& w) {
        return json::object{{"timestamp", w.timestamp}, {"wave", json::value_from(w.dataInt16)}};
      },
      gridHeader(0, 0, 0));
  addNode<CorePwaWave>(
      c, "/dev1234/pwas/0/wave", "pwa", false, {1},
      [](std::size_t i) {
        CorePwaWave w;
        w.timestamp = 20 + i;
        w.frequency = 1234.5678901234;
        w.bins = {{0.1, 1.0, 2.0, 3}, {0.2, 1.5, 2.5, 4}, {0.3, -1.0, -2.0, 5}};
        return w;
      },
      [](const CorePwaWave& w) { return json::object{{"timestamp", w.timestamp}, {"bins", w.bins.size()}}; });
  addNode<CoreVectorData>(
      c, "/dev1234/vectors/0/data", "vector", false, {4},
      [](std::size_t i) {
        CoreVectorData v;
        v.timestamp = 30 + i;
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        if (i == 0) {
          v.elementType = 0;
          *bytes = {65, 10};
        } else if (i == 1) {
          v.elementType = 5;
          const double d[] = {1.5, -2.25e-7};
          bytes->resize(sizeof d);
          std::memcpy(bytes->data(), d, sizeof d);
        } else if (i == 2) {
          v.elementType = 6;
          const std::string text = "a;b,\"c\"\nd";
          bytes->assign(text.begin(), text.end());
        } else {
          v.elementType = 8;
          const double d[] = {1.0, 2.0, -3.5, 4.25};
          bytes->resize(sizeof d);
          std::memcpy(bytes->data(), d, sizeof d);
        }
        v.setData(bytes);
        return v;
      },
      [](const CoreVectorData& v) { return json::object{{"timestamp", v.timestamp}, {"type", v.elementType}}; });
  return c;
}

SaveFixtureCase grid() {
  SaveFixtureCase c;
  // 4 x 3: full forward demodulator, short (10) impedance, long (14) bidirectional doubles, scope.
  addNode<CoreDemodSample>(c, "/dev1234/demods/3/sample", "demod", true, {12, 12}, demod, demodJson,
                           gridHeader(4, 3, 0));
  addNode<CoreImpedanceSample>(c, "/dev1234/imps/0/sample", "impedance", true, {10}, impedance, impedanceJson,
                               gridHeader(4, 3, 0));
  addNode<CoreDouble>(c, "/dev1234/pids/0/value", "double", true, {14}, doubleSample, doubleJson,
                      gridHeader(4, 3, 2));
  addNode<CoreScopeWave>(
      c, "/dev1234/scopes/0/wave", "scope", true, {3},
      [](std::size_t i) {
        auto w = CoreScopeWave::defaultConstruct();
        w.sampleformat = 2;
        for (int k = 0; k < 4; ++k) w.dataFloat.push_back(static_cast<float>(i * 4 + static_cast<std::size_t>(k)));
        return w;
      },
      [](const CoreScopeWave& w) { return json::object{{"wave", json::value_from(w.dataFloat)}}; },
      gridHeader(4, 3, 0));
  return c;
}

SaveFixtureCase hostile() {
  SaveFixtureCase c;
  for (const char* path : {"../x", "&#38;#47;..", "a\\b", "R&D", "run.1", "2023 test", "&#0;", "/../../etc/x",
                           "/dev1/..", "/dev1/&#47;..&#47;up"}) {
    addNode<CoreDouble>(c, path, "double", true, {1}, doubleSample, doubleJson, gridHeader(0, 0, 0));
  }
  return c;
}

// Columns longer than the writer's gather blocks and staging spans: a
// module result of one long chunk; raw chunks of whole dataset chunks and a
// part of one.
SaveFixtureCase longChunks() {
  SaveFixtureCase c;
  addNode<CoreDemodSample>(c, "/dev1234/demods/0/sample", "demod", true, {360007}, demod, nullptr);
  addNode<CoreDemodSample>(c, "/dev1234/demods/1/sample", "demod", false, {150001, 99999}, demod, nullptr);
  return c;
}

// Texts and byte arrays holding NUL bytes (at the start, inside, at the end).
SaveFixtureCase nulBytes() {
  SaveFixtureCase c;
  static const std::string texts[] = {std::string("left\0right", 10), std::string("\0\x01\x02" "abc", 6),
                                      std::string("ab\0cd", 5), std::string("end\0", 4), "plain"};
  addNode<CoreString>(
      c, "/dev1234/features/serial", "string", false, {5}, [](std::size_t i) { return CoreString{100 + i, texts[i]}; },
      [](const CoreString& s) { return json::object{{"timestamp", s.timestamp}, {"value", s.value}}; });
  addNode<std::string>(
      c, "/dev1234/bytes/0", "bytes", false, {5}, [](std::size_t i) { return texts[4 - i]; },
      [](const std::string& s) { return json::object{{"value", s}}; });
  return c;
}

SaveFixtureCase impedanceCase() {
  SaveFixtureCase c;
  addNode<CoreImpedanceSample>(c, "/dev1234/imps/0/sample", "impedance", true, {3, 2}, impedance, impedanceJson,
                               gridHeader(0, 0, 0));
  addNode<CoreSweeperWave>(
      c, "/dev1234/sweeps/0/sample", "sweeper", true, {2}, [](std::size_t i) { return sweeperWave(6, i * 2); },
      sweeperJson, gridHeader(0, 0, 0));
  return c;
}

}  // namespace

std::vector<std::string> saveFixtureCaseNames() { return {"samples", "waves", "grid", "hostile", "impedance"}; }

SaveFixtureCase makeSaveFixtureCase(const std::string& name) {
  if (name == "samples") return samples();
  if (name == "waves") return waves();
  if (name == "grid") return grid();
  if (name == "hostile") return hostile();
  if (name == "impedance") return impedanceCase();
  if (name == "long") return longChunks();
  if (name == "nul") return nulBytes();
  throw std::invalid_argument("unknown save fixture case '" + name + "'");
}

}  // namespace qorvex::test
