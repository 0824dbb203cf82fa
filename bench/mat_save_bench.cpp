// The MAT writer beside libmatio writing the same arrays in the same struct
// and cell layout (uncompressed, same process), and beside a plain write of
// as many bytes (the disk's ceiling). Both library cases include gathering
// the record members into columns. Cases: a demodulator result of 4 module
// nodes x 10 chunks x 100,000 samples; one such node of 1M and of 10M
// samples (the time is to stay linear in the data), with a plain write of as
// many bytes at both sizes; a sweeper result of 100 waves x 10,000 points;
// 1M and 10M samples in chunks of 10k to 10M beside a plain MAT v5 writer
// gathering the same records (the Chunked rows). The MAT writer syncs the
// file and its folder before it reports done; PlainWriteSyncedDemod is the
// plain write with those syncs, the cost of surviving a power cut.
// Interleave the rows on a busy machine; TMPDIR=/dev/shm takes the disk out:
//   mat_save_bench --benchmark_enable_random_interleaving=true --benchmark_repetitions=9
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/save/mat/mat_conversion.hpp"
#include "qxInterface/qxCore/save/mat/mat_elements.hpp"
#include "qxInterface/qxCore/save/mat/mat_interface.hpp"

#include <benchmark/benchmark.h>

#ifdef QORVEX_HAVE_MATIO
#include <matio.h>
#endif

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <list>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

namespace {

using namespace qorvex;
namespace sfs = std::filesystem;

constexpr std::size_t kDemodNodes = 4;
constexpr std::size_t kChunks = 10;
constexpr std::size_t kSamples = 100000;
constexpr std::size_t kWaves = 100;
constexpr std::size_t kPoints = 10000;
const char* const kSweeperDoubles[] = {"bandwidth", "frequency", "grid", "phase", "r", "settling", "tc", "x", "y"};
const char* const kSweeperIntegers[] = {"count", "nexttimestamp"};

// A directory of this run, removed at exit.
struct BenchDir {
  sfs::path path = sfs::temp_directory_path() / ("qorvex-mat-bench-" + std::to_string(::getpid()));
  BenchDir() { sfs::create_directories(path); }
  ~BenchDir() {
    std::error_code ec;
    sfs::remove_all(path, ec);
  }
};

const sfs::path& benchDir() {
  static const BenchDir dir;
  return dir.path;
}

// `nodes` demodulator nodes of `chunks` chunks of `samples` samples each.
CoreNodeTree makeDemodTree(std::size_t nodes, std::size_t samples, std::size_t chunks = kChunks) {
  CoreNodeTree t;
  for (std::size_t n = 0; n < nodes; ++n) {
    auto node = std::make_shared<qxData<CoreDemodSample>>(true);
    node->setModuleNode(true);
    for (std::size_t c = 0; c < chunks; ++c) {
      node->growBy(1);
      auto& data = node->lastDataChunk().data;
      data.reserve(samples);
      for (std::size_t i = 0; i < samples; ++i) {
        const double v = static_cast<double>(i) * 1e-6;
        data.push_back({1000 + i, v, -v, 1e5, 0.5, static_cast<std::uint32_t>(i), 0, v * 2, v * 3});
      }
    }
    t["/dev1/demods/" + std::to_string(n) + "/sample"] = node;
  }
  return t;
}

const CoreNodeTree& demodTree() {
  static const CoreNodeTree tree = makeDemodTree(kDemodNodes, kSamples);
  return tree;
}

// One demodulator node of kChunks chunks of `samples` each; one size is held
// at a time (the largest takes 640 MB).
const CoreNodeTree& oneNodeTree(std::size_t samples) {
  static std::size_t held = 0;
  static CoreNodeTree tree;
  if (held != samples) {
    tree.clear();
    tree = makeDemodTree(1, samples);
    held = samples;
  }
  return tree;
}

// One demodulator node of `total` samples in chunks of `chunk`; one shape is
// held at a time.
const CoreNodeTree& chunkedTree(std::size_t total, std::size_t chunk) {
  static std::pair<std::size_t, std::size_t> held{0, 0};
  static CoreNodeTree tree;
  if (held != std::pair{total, chunk}) {
    tree.clear();
    tree = makeDemodTree(1, chunk, total / chunk);
    held = {total, chunk};
  }
  return tree;
}

const CoreNodeTree& sweeperTree() {
  static const CoreNodeTree tree = [] {
    auto node = std::make_shared<qxData<CoreSweeperWave>>(true);
    node->setModuleNode(true);
    node->growBy(1);
    for (std::size_t w = 0; w < kWaves; ++w) {
      auto wave = CoreSweeperWave::defaultConstruct();
      wave.doubleColumns().clear();
      wave.integerColumns().clear();
      for (const char* name : kSweeperDoubles) {
        auto& column = wave.doubleColumns()[name];
        for (std::size_t i = 0; i < kPoints; ++i) column.push_back(static_cast<double>(i * (w + 1)) * 1.5e-3);
      }
      for (const char* name : kSweeperIntegers) wave.integerColumns()[name].assign(kPoints, static_cast<std::int64_t>(w));
      node->lastDataChunk().data.push_back(std::move(wave));
    }
    return CoreNodeTree{{"/dev1/demods/0/sample", node}};
  }();
  return tree;
}

// Minor page faults of the process during a row, per iteration: the cost of
// fresh memory, which the wall time of a busy machine hides.
class FaultCounter {
public:
  explicit FaultCounter(benchmark::State& state) : state_(state), start_(minorFaults()) {}
  ~FaultCounter() {
    state_.counters["faults"] =
        benchmark::Counter(static_cast<double>(minorFaults() - start_), benchmark::Counter::kAvgIterations);
  }

private:
  static long minorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
  }
  benchmark::State& state_;
  long start_;
};

// Saves go to a file that does not exist yet, as with the save engine's
// advancing counter: the previous iteration's file is removed with the timer
// stopped, and the row's last file when the row ends, so that no row writes
// beside another's dirty pages. Replacing a file by truncation costs more
// than the data on ext4 (the new blocks of a truncated file are allocated at
// close, auto_da_alloc); MAT_BENCH_REPLACE=1 measures every row that way.
class BenchOutput {
public:
  BenchOutput(benchmark::State& state, sfs::path path) : state_(state), path_(std::move(path)) {}
  ~BenchOutput() {
    if (!replace()) remove();
  }
  void beforeSave() {
    if (replace()) return;
    state_.PauseTiming();
    remove();
    state_.ResumeTiming();
  }

private:
  static bool replace() {
    static const bool replace = [] {
      const char* v = std::getenv("MAT_BENCH_REPLACE");
      return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return replace;
  }
  void remove() {
    std::error_code ec;
    sfs::remove(path_, ec);
  }
  benchmark::State& state_;
  sfs::path path_;
};

// Times `save` once an iteration into `path` (see BenchOutput), with the
// minor faults; the bytes of the last save give the rate and, with
// `fileSize`, the file_MB counter.
void timeSaves(benchmark::State& state, const sfs::path& path, const std::function<std::uint64_t()>& save,
               bool fileSize = true) {
  std::uint64_t bytes = 0;
  const FaultCounter faults(state);
  BenchOutput output(state, path);
  for (auto _ : state) {
    output.beforeSave();
    bytes = save();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  if (fileSize) state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

const sfs::path& qorvexPath() {
  static const sfs::path path = benchDir() / "qx_000" / "qx_00000.mat";
  return path;
}

std::uint64_t qorvexSave(const CoreNodeTree& tree) {
  MATInterface mat(benchDir().string(), "qx", 0, 0);
  mat.save(tree);
  return mat.lastTotal;
}

void BM_QorvexMatDemod(benchmark::State& state) {
  timeSaves(state, qorvexPath(), [] { return qorvexSave(demodTree()); });
}

// The time of a save is to grow with the data alone: 1M and 10M samples.
void BM_QorvexMatOneNode(benchmark::State& state) {
  const CoreNodeTree& tree = oneNodeTree(static_cast<std::size_t>(state.range(0)));
  timeSaves(state, qorvexPath(), [&tree] { return qorvexSave(tree); });
  state.counters["samples"] = static_cast<double>(state.range(0) * kChunks);
}

// The conversion alone (the columns gathered, then dropped), without the
// file: what of a save is the gather and what the write.
void BM_QorvexMatConvertOneNode(benchmark::State& state) {
  const CoreNodeTree& tree = oneNodeTree(static_cast<std::size_t>(state.range(0)));
  const FaultCounter faults(state);
  for (auto _ : state) {
    auto root = treeToMat(tree);
    prepareMatTree(*root);
    benchmark::DoNotOptimize(root.get());
  }
  state.counters["samples"] = static_cast<double>(state.range(0) * kChunks);
}

void BM_QorvexMatSweeper(benchmark::State& state) {
  timeSaves(state, qorvexPath(), [] { return qorvexSave(sweeperTree()); });
}

// The same number of bytes from memory to a file through a 1 MiB buffer.
// With `synced`, the file and its folder are synced as a save does before
// it reports done: beside the unsynced row, what surviving a power cut costs.
void plainWrite(benchmark::State& state, std::uint64_t bytes, bool synced = false) {
  const std::vector<char> block(1 << 20, 'x');
  const auto path = benchDir() / "plain.bin";
  timeSaves(
      state, path,
      [&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (std::uint64_t left = bytes; left > 0 && fd >= 0;) {
          const auto n = std::min<std::uint64_t>(left, block.size());
          const auto put = ::write(fd, block.data(), static_cast<std::size_t>(n));
          if (put <= 0) break;
          left -= static_cast<std::uint64_t>(put);
        }
        if (synced && fd >= 0) ::fsync(fd);
        if (fd >= 0) ::close(fd);
        if (synced) {
          const int folder = ::open(benchDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
          if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
          }
        }
        return bytes;
      },
      false);
}

// The size of the tree's file, which is not kept.
std::uint64_t savedBytes(const CoreNodeTree& tree) {
  const auto bytes = qorvexSave(tree);
  std::error_code ec;
  sfs::remove(qorvexPath(), ec);
  return bytes;
}

void BM_PlainWriteDemod(benchmark::State& state) { plainWrite(state, savedBytes(demodTree())); }
// The disk and page cache alone at both one-node sizes: how much of the
// growth from 1M to 10M samples is the machine's.
void BM_PlainWriteOneNode(benchmark::State& state) {
  plainWrite(state, savedBytes(oneNodeTree(static_cast<std::size_t>(state.range(0)))));
}
void BM_PlainWriteSweeper(benchmark::State& state) { plainWrite(state, savedBytes(sweeperTree())); }
void BM_PlainWriteSyncedDemod(benchmark::State& state) { plainWrite(state, savedBytes(demodTree()), true); }

// A plain MAT v5 writer written from the format alone: the same struct and
// cell layout as the library's demodulator file, the record members gathered
// into plain std::vector columns, then written through stdio. The baseline a
// save is to stay near at every chunk size.
namespace plainmat {

enum : std::uint32_t { miINT8 = 1, miINT32 = 5, miUINT32 = 6, miDOUBLE = 9, miUINT64 = 13, miMATRIX = 14 };
enum : std::uint32_t { mxCELL = 1, mxSTRUCT = 2, mxDOUBLE = 6, mxUINT32 = 13, mxUINT64 = 15 };
constexpr std::size_t kFieldName = 32;

std::size_t pad8(std::size_t n) { return (n + 7) / 8 * 8; }

struct Element {
  std::uint32_t cls = mxSTRUCT;
  std::string name;
  std::size_t count = 1;  // 1 x count
  std::vector<std::string> fields;
  std::vector<Element> children;  // struct: count x fields.size(); cell: count
  std::uint32_t type = 0;         // numeric
  const void* data = nullptr;
  std::size_t bytes = 0;

  std::size_t nameBytes() const { return name.size() <= 4 && !name.empty() ? 8 : 8 + pad8(name.size()); }
  // The bytes after the miMATRIX tag.
  std::size_t size() const {
    std::size_t n = 16 + 16 + nameBytes();
    if (cls == mxSTRUCT) n += 8 + 8 + pad8(fields.size() * kFieldName);
    if (cls == mxSTRUCT || cls == mxCELL) {
      for (const auto& c : children) n += 8 + c.size();
    } else {
      n += 8 + pad8(bytes);
    }
    return n;
  }
};

class Writer {
public:
  explicit Writer(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) throw std::runtime_error("cannot open " + path);
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    char header[128];
    std::memset(header, ' ', 116);
    const char text[] = "MATLAB 5.0 MAT-file, plain bench writer";
    std::memcpy(header, text, sizeof text - 1);
    std::memset(header + 116, 0, 8);
    const std::uint16_t version = 0x0100;
    std::memcpy(header + 124, &version, 2);
    header[126] = 'I';
    header[127] = 'M';
    put(header, 128);
  }
  ~Writer() { std::fclose(file_); }

  void element(const Element& e) {
    tag(miMATRIX, e.size());
    tag(miUINT32, 8);
    const std::uint32_t flags[2] = {e.cls, 0};
    put(flags, 8);
    tag(miINT32, 8);
    const std::int32_t dims[2] = {1, static_cast<std::int32_t>(e.count)};
    put(dims, 8);
    if (!e.name.empty() && e.name.size() <= 4) {
      const std::uint32_t small = static_cast<std::uint32_t>(e.name.size()) << 16 | miINT8;
      char v[4] = {};
      std::memcpy(v, e.name.data(), e.name.size());
      put(&small, 4);
      put(v, 4);
    } else {
      tag(miINT8, e.name.size());
      padded(e.name.data(), e.name.size());
    }
    if (e.cls == mxSTRUCT) {
      const std::uint32_t small[2] = {4u << 16 | miINT32, kFieldName};
      put(small, 8);
      std::string names(e.fields.size() * kFieldName, '\0');
      for (std::size_t i = 0; i < e.fields.size(); ++i) names.replace(i * kFieldName, e.fields[i].size(), e.fields[i]);
      tag(miINT8, names.size());
      padded(names.data(), names.size());
    }
    if (e.cls == mxSTRUCT || e.cls == mxCELL) {
      for (const auto& c : e.children) element(c);
    } else {
      tag(e.type, e.bytes);
      padded(e.data, e.bytes);
    }
  }

private:
  void put(const void* p, std::size_t n) { std::fwrite(p, 1, n, file_); }
  void tag(std::uint32_t type, std::size_t bytes) {
    const std::uint32_t t[2] = {type, static_cast<std::uint32_t>(bytes)};
    put(t, 8);
  }
  void padded(const void* p, std::size_t n) {
    static const char zeros[8] = {};
    put(p, n);
    put(zeros, pad8(n) - n);
  }
  std::FILE* file_;
};

// The columns of a save, alive until the file is written.
struct Columns {
  std::list<std::vector<double>> doubles;
  std::list<std::vector<std::uint64_t>> u64;
  std::list<std::vector<std::uint32_t>> u32;
};

template <typename T>
Element numeric(std::list<std::vector<T>>& keep, std::vector<T> values, std::uint32_t cls, std::uint32_t type) {
  keep.push_back(std::move(values));
  Element e;
  e.cls = cls;
  e.type = type;
  e.count = keep.back().size();
  e.data = keep.back().data();
  e.bytes = e.count * sizeof(T);
  return e;
}

Element scalarU64() {
  static const std::uint64_t zero = 0;
  Element e;
  e.cls = mxUINT64;
  e.type = miUINT64;
  e.data = &zero;
  e.bytes = 8;
  return e;
}

Element scalarStruct(std::vector<std::string> names) {
  Element e;
  e.children.assign(names.size(), scalarU64());
  e.fields = std::move(names);
  return e;
}

Element demodChunk(const qxDataChunk<CoreDemodSample>& chunk, Columns& keep) {
  const auto& rows = chunk.data;
  const std::size_t n = rows.size();
  std::vector<std::uint64_t> ts(n);
  std::vector<std::uint32_t> bits(n);
  std::vector<double> x(n), y(n), f(n), ph(n), a0(n), a1(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& r = rows[i];
    ts[i] = r.timestamp;
    x[i] = r.x;
    y[i] = r.y;
    f[i] = r.frequency;
    ph[i] = r.phase;
    bits[i] = r.dio;
    a0[i] = r.auxin0;
    a1[i] = r.auxin1;
  }
  Element s;
  s.fields = {"header", "timestamp", "x", "y", "frequency", "phase", "bits", "auxin0", "auxin1", "time"};
  s.children.push_back(scalarStruct({"systemtime", "createdtimestamp", "changedtimestamp", "flags", "moduleFlags",
                                     "chunksizebytes", "name", "status", "groupindex", "color", "activerow",
                                     "triggernumber", "gridrows", "gridcols", "gridmode", "gridoperation",
                                     "griddirection", "gridrepetitions", "gridcoldelta", "gridcoloffset",
                                     "gridrowdelta", "gridrowoffset", "bandwidth", "center", "nenbw"}));
  s.children.push_back(numeric(keep.u64, std::move(ts), mxUINT64, miUINT64));
  for (auto* column : {&x, &y, &f, &ph}) s.children.push_back(numeric(keep.doubles, std::move(*column), mxDOUBLE, miDOUBLE));
  s.children.push_back(numeric(keep.u32, std::move(bits), mxUINT32, miUINT32));
  for (auto* column : {&a0, &a1}) s.children.push_back(numeric(keep.doubles, std::move(*column), mxDOUBLE, miDOUBLE));
  s.children.push_back(scalarStruct({"trigger", "dataloss", "blockloss", "ratechange", "invalidtimestamp", "mindelta"}));
  return s;
}

std::uint64_t save(const CoreNodeTree& tree, const std::string& path) {
  Columns keep;
  Element demods;
  demods.name = "demods";
  demods.count = tree.size();
  demods.fields = {"sample"};
  for (const auto& [nodePath, node] : tree) {
    const auto& data = static_cast<const qxData<CoreDemodSample>&>(*node);
    Element cell;
    cell.cls = mxCELL;
    cell.count = data.chunks.size();
    for (const auto& chunk : data.chunks) cell.children.push_back(demodChunk(*chunk, keep));
    demods.children.push_back(std::move(cell));
  }
  Element dev;
  dev.name = "dev1";
  dev.fields = {"demods"};
  dev.children.push_back(std::move(demods));
  {
    Writer out(path);
    out.element(dev);
  }
  return sfs::file_size(path);
}

}  // namespace plainmat

const sfs::path& plainMatPath() {
  static const sfs::path path = benchDir() / "plain.mat";
  return path;
}

// Rows across chunk sizes: (total samples, samples a chunk). The library's
// save and the plain writer of the same records; a save is to cost what the
// data says, whatever the chunk size.
void BM_QorvexMatChunked(benchmark::State& state) {
  const CoreNodeTree& tree =
      chunkedTree(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  qorvexSave(tree);  // warm, as a session that saves again
  timeSaves(state, qorvexPath(), [&tree] { return qorvexSave(tree); });
}

void BM_PlainMatChunked(benchmark::State& state) {
  const CoreNodeTree& tree =
      chunkedTree(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  const auto path = plainMatPath().string();
  plainmat::save(tree, path);  // warm, as the library's row
  timeSaves(state, path, [&tree, &path] { return plainmat::save(tree, path); });
}

#ifdef QORVEX_HAVE_MATIO
// Columns gathered into vectors that outlive the write, as the library does.
struct Columns {
  std::list<std::vector<double>> doubles;
  std::list<std::vector<std::uint64_t>> u64;
  std::list<std::vector<std::uint32_t>> u32;
};

template <typename T>
matvar_t* array(std::list<std::vector<T>>& keep, std::vector<T> values, matio_classes cls, matio_types type) {
  keep.push_back(std::move(values));
  size_t dims[2] = {1, keep.back().size()};
  return Mat_VarCreate(nullptr, cls, type, 2, dims, keep.back().data(), MAT_F_DONT_COPY_DATA);
}

matvar_t* scalarU64(std::uint64_t v) {
  size_t dims[2] = {1, 1};
  return Mat_VarCreate(nullptr, MAT_C_UINT64, MAT_T_UINT64, 2, dims, &v, 0);
}

matvar_t* chunkHeader() {
  static const char* names[] = {"systemtime", "createdtimestamp", "changedtimestamp", "flags", "moduleFlags",
                                "chunksizebytes", "name", "status", "groupindex", "color", "activerow",
                                "triggernumber", "gridrows", "gridcols", "gridmode", "gridoperation",
                                "griddirection", "gridrepetitions", "gridcoldelta", "gridcoloffset",
                                "gridrowdelta", "gridrowoffset", "bandwidth", "center", "nenbw"};
  size_t dims[2] = {1, 1};
  matvar_t* s = Mat_VarCreateStruct(nullptr, 2, dims, names, 25);
  for (const char* n : names) Mat_VarSetStructFieldByName(s, n, 0, scalarU64(0));
  return s;
}

matvar_t* demodChunk(const qxDataChunk<CoreDemodSample>& chunk, Columns& keep) {
  static const char* names[] = {"header", "timestamp", "x", "y", "frequency", "phase", "bits", "auxin0", "auxin1", "time"};
  size_t dims[2] = {1, 1};
  matvar_t* s = Mat_VarCreateStruct(nullptr, 2, dims, names, 10);
  auto gather = [&](auto member) {
    std::vector<double> v;
    v.reserve(chunk.data.size());
    for (const auto& r : chunk.data) v.push_back(member(r));
    return array(keep.doubles, std::move(v), MAT_C_DOUBLE, MAT_T_DOUBLE);
  };
  std::vector<std::uint64_t> ts;
  std::vector<std::uint32_t> bits;
  for (const auto& r : chunk.data) {
    ts.push_back(r.timestamp);
    bits.push_back(r.dio);
  }
  Mat_VarSetStructFieldByName(s, "header", 0, chunkHeader());
  Mat_VarSetStructFieldByName(s, "timestamp", 0, array(keep.u64, std::move(ts), MAT_C_UINT64, MAT_T_UINT64));
  Mat_VarSetStructFieldByName(s, "x", 0, gather([](const CoreDemodSample& r) { return r.x; }));
  Mat_VarSetStructFieldByName(s, "y", 0, gather([](const CoreDemodSample& r) { return r.y; }));
  Mat_VarSetStructFieldByName(s, "frequency", 0, gather([](const CoreDemodSample& r) { return r.frequency; }));
  Mat_VarSetStructFieldByName(s, "phase", 0, gather([](const CoreDemodSample& r) { return r.phase; }));
  Mat_VarSetStructFieldByName(s, "bits", 0, array(keep.u32, std::move(bits), MAT_C_UINT32, MAT_T_UINT32));
  Mat_VarSetStructFieldByName(s, "auxin0", 0, gather([](const CoreDemodSample& r) { return r.auxin0; }));
  Mat_VarSetStructFieldByName(s, "auxin1", 0, gather([](const CoreDemodSample& r) { return r.auxin1; }));
  static const char* timeNames[] = {"trigger", "dataloss", "blockloss", "ratechange", "invalidtimestamp", "mindelta"};
  matvar_t* time = Mat_VarCreateStruct(nullptr, 2, dims, timeNames, 6);
  for (const char* n : timeNames) Mat_VarSetStructFieldByName(time, n, 0, scalarU64(0));
  Mat_VarSetStructFieldByName(s, "time", 0, time);
  return s;
}

const sfs::path& matioPath() {
  static const sfs::path path = benchDir() / "matio.mat";
  return path;
}

std::uint64_t matioWrite(const std::function<matvar_t*(Columns&)>& build) {
  const auto path = matioPath().string();
  Columns keep;
  matvar_t* root = build(keep);
  mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
  Mat_VarWrite(mat, root, MAT_COMPRESSION_NONE);
  Mat_Close(mat);
  Mat_VarFree(root);
  return sfs::file_size(path);
}

matvar_t* demodRootOf(const CoreNodeTree& tree, Columns& keep) {
  size_t one[2] = {1, 1};
  size_t four[2] = {1, tree.size()};
  const char* sampleName[] = {"sample"};
  const char* demodsName[] = {"demods"};
  matvar_t* demods = Mat_VarCreateStruct("demods", 2, four, sampleName, 1);
  std::size_t n = 0;
  for (const auto& [path, node] : tree) {
    const auto& data = static_cast<const qxData<CoreDemodSample>&>(*node);
    size_t cellDims[2] = {1, data.chunks.size()};
    matvar_t* cell = Mat_VarCreate(nullptr, MAT_C_CELL, MAT_T_CELL, 2, cellDims, nullptr, 0);
    int k = 0;
    for (const auto& chunk : data.chunks) Mat_VarSetCell(cell, k++, demodChunk(*chunk, keep));
    Mat_VarSetStructFieldByName(demods, "sample", n++, cell);
  }
  matvar_t* dev = Mat_VarCreateStruct("dev1", 2, one, demodsName, 1);
  Mat_VarSetStructFieldByName(dev, "demods", 0, demods);
  return dev;
}

matvar_t* demodRoot(Columns& keep) { return demodRootOf(demodTree(), keep); }

matvar_t* sweeperRoot(Columns& keep) {
  std::vector<const char*> names = {"header", "timestamp", "samplecount", "flags", "sampleformat", "sweepmode",
                                    "bandwidthmode"};
  for (const char* n : kSweeperDoubles) names.push_back(n);
  for (const char* n : kSweeperIntegers) names.push_back(n);
  const auto& node = static_cast<const qxData<CoreSweeperWave>&>(*sweeperTree().begin()->second);
  size_t wavesDims[2] = {1, kWaves};
  matvar_t* waves = Mat_VarCreateStruct(nullptr, 2, wavesDims, names.data(), static_cast<unsigned>(names.size()));
  std::size_t j = 0;
  for (const auto& w : node.chunks.front()->data) {
    Mat_VarSetStructFieldByName(waves, "header", j, chunkHeader());
    for (const char* n : {"timestamp", "samplecount", "flags", "sampleformat", "sweepmode", "bandwidthmode"}) {
      Mat_VarSetStructFieldByName(waves, n, j, scalarU64(0));
    }
    for (const auto& [name, column] : w.doubleColumns()) {
      Mat_VarSetStructFieldByName(waves, name.c_str(), j, array(keep.doubles, column, MAT_C_DOUBLE, MAT_T_DOUBLE));
    }
    for (const auto& [name, column] : w.integerColumns()) {
      Mat_VarSetStructFieldByName(waves, name.c_str(), j,
                                  array(keep.u64, std::vector<std::uint64_t>(column.begin(), column.end()),
                                        MAT_C_UINT64, MAT_T_UINT64));
    }
    ++j;
  }
  size_t one[2] = {1, 1};
  size_t cellDims[2] = {1, 1};
  matvar_t* cell = Mat_VarCreate(nullptr, MAT_C_CELL, MAT_T_CELL, 2, cellDims, nullptr, 0);
  Mat_VarSetCell(cell, 0, waves);
  const char* sampleName[] = {"sample"};
  const char* demodsName[] = {"demods"};
  matvar_t* demods = Mat_VarCreateStruct(nullptr, 2, one, sampleName, 1);
  Mat_VarSetStructFieldByName(demods, "sample", 0, cell);
  matvar_t* dev = Mat_VarCreateStruct("dev1", 2, one, demodsName, 1);
  Mat_VarSetStructFieldByName(dev, "demods", 0, demods);
  return dev;
}

void BM_MatioDemod(benchmark::State& state) {
  timeSaves(state, matioPath(), [] { return matioWrite(demodRoot); });
}

void BM_MatioOneNode(benchmark::State& state) {
  const CoreNodeTree& tree = oneNodeTree(static_cast<std::size_t>(state.range(0)));
  timeSaves(state, matioPath(),
            [&tree] { return matioWrite([&tree](Columns& keep) { return demodRootOf(tree, keep); }); });
  state.counters["samples"] = static_cast<double>(state.range(0) * kChunks);
}

void BM_MatioSweeper(benchmark::State& state) {
  timeSaves(state, matioPath(), [] { return matioWrite(sweeperRoot); });
}
#endif

}  // namespace

BENCHMARK(BM_QorvexMatDemod)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef QORVEX_HAVE_MATIO
BENCHMARK(BM_MatioDemod)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
BENCHMARK(BM_PlainWriteDemod)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWriteSyncedDemod)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QorvexMatOneNode)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QorvexMatConvertOneNode)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef QORVEX_HAVE_MATIO
BENCHMARK(BM_MatioOneNode)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
BENCHMARK(BM_PlainWriteOneNode)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QorvexMatSweeper)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef QORVEX_HAVE_MATIO
BENCHMARK(BM_MatioSweeper)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
BENCHMARK(BM_PlainWriteSweeper)->Unit(benchmark::kMillisecond)->UseRealTime();
// Chunk sizes 10k to 10M for 1M and 10M samples.
#define MAT_CHUNK_ARGS ->Args({1000000, 10000})->Args({1000000, 100000})->Args({1000000, 1000000}) \
    ->Args({10000000, 100000})->Args({10000000, 1000000})->Args({10000000, 10000000})
BENCHMARK(BM_QorvexMatChunked) MAT_CHUNK_ARGS->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainMatChunked) MAT_CHUNK_ARGS->Unit(benchmark::kMillisecond)->UseRealTime();
