// Columns as datasets: extendible rank-1 datasets for raw data, contiguous
// fixed datasets or grid matrices for module results.
#include "logging/logger.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_file_creator.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <type_traits>

namespace qorvex {

namespace detail {

namespace {

constexpr std::uint64_t kMinChunk = 100;
constexpr std::uint64_t kMaxChunk = 100000;

Hdf5Handle copyNative(hid_t native) { return Hdf5Handle(checkId(H5Tcopy(native), "H5Tcopy", ""), H5Tclose); }

// A text that holds a NUL byte cannot be a C string: such a column is
// stored as byte sequences (variable-length uint8), every byte kept.
Hdf5Handle byteSequenceType() {
  return Hdf5Handle(checkId(H5Tvlen_create(H5T_NATIVE_UCHAR), "H5Tvlen_create", ""), H5Tclose);
}

// The file's and memory's type of a column: a byte sequence for texts with a NUL.
template <typename V>
Hdf5Handle columnDatatype(bool bytes) {
  if constexpr (std::is_same_v<V, std::string>) {
    if (bytes) return byteSequenceType();
  }
  return makeDatatype<V>();
}

template <typename V>
bool holdsNul(const Column<V>&) {
  return false;
}
bool holdsNul(const Column<std::string>& column) {
  const auto check = [](const std::string* values, std::size_t n) {
    return std::any_of(values, values + n, [](const std::string& v) { return v.find('\0') != std::string::npos; });
  };
  if (const auto* run = column.contiguous()) return check(run, column.size());
  const auto values = column.values();
  return check(values.data(), values.size());
}

// The memory a run of values is written from; strings as pointers to their
// text, or (`bytes`) as sequences of all their bytes, NULs included.
struct WriteBuffers {
  std::vector<const char*> pointers;
  std::vector<hvl_t> sequences;
};
template <typename V>
const void* writeBuffer(const V* values, std::size_t, bool, WriteBuffers&) {
  return values;
}
const void* writeBuffer(const std::string* values, std::size_t count, bool bytes, WriteBuffers& buffers) {
  if (bytes) {
    buffers.sequences.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      buffers.sequences[i] = {values[i].size(), const_cast<char*>(values[i].data())};
    }
    return buffers.sequences.data();
  }
  buffers.pointers.resize(count);
  for (std::size_t i = 0; i < count; ++i) buffers.pointers[i] = values[i].c_str();
  return buffers.pointers.data();
}

// Writes `count` values to the elements of a rank-1 dataset from `at` on.
template <typename V>
void writeRun(hid_t dataset, hid_t type, const V* values, std::size_t count, hsize_t at, bool bytes,
              WriteBuffers& buffers, const std::string& path) {
  const hsize_t n = count;
  Hdf5Handle fileSpace(checkId(H5Dget_space(dataset), "H5Dget_space", path), H5Sclose);
  checkStatus(H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, &at, nullptr, &n, nullptr), "H5Sselect_hyperslab",
              path);
  Hdf5Handle memorySpace(checkId(H5Screate_simple(1, &n, nullptr), "H5Screate_simple", path), H5Sclose);
  checkStatus(H5Dwrite(dataset, type, memorySpace.get(), fileSpace.get(), H5P_DEFAULT,
                       writeBuffer(values, count, bytes, buffers)),
              "H5Dwrite", path);
}

// Writes the whole column at element `at` of a rank-1 dataset, or over the
// whole of a matrix.
template <typename V>
void writeColumn(hid_t dataset, const Column<V>& column, hsize_t at, bool matrix, bool bytes,
                 const std::string& path) {
  const auto n = column.size();
  if (n == 0) return;
  auto type = columnDatatype<V>(bytes);
  WriteBuffers buffers;
  if (matrix) {
    const auto values = column.values();
    checkStatus(H5Dwrite(dataset, type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT,
                         writeBuffer(values.data(), values.size(), bytes, buffers)),
                "H5Dwrite", path);
    return;
  }
  if (const V* run = column.contiguous()) {
    writeRun(dataset, type.get(), run, n, at, bytes, buffers, path);
  } else {
    const auto values = column.values();
    writeRun(dataset, type.get(), values.data(), n, at, bytes, buffers, path);
  }
}

Hdf5Handle simpleSpace(int rank, const hsize_t* dims, const hsize_t* maxDims, const std::string& path) {
  return Hdf5Handle(checkId(H5Screate_simple(rank, dims, maxDims), "H5Screate_simple", path), H5Sclose);
}

}  // namespace

template <>
Hdf5Handle makeDatatype<float>() { return copyNative(H5T_NATIVE_FLOAT); }
template <>
Hdf5Handle makeDatatype<double>() { return copyNative(H5T_NATIVE_DOUBLE); }
template <>
Hdf5Handle makeDatatype<std::uint8_t>() { return copyNative(H5T_NATIVE_UCHAR); }
template <>
Hdf5Handle makeDatatype<std::uint16_t>() { return copyNative(H5T_NATIVE_USHORT); }
template <>
Hdf5Handle makeDatatype<std::uint32_t>() { return copyNative(H5T_NATIVE_UINT); }
template <>
Hdf5Handle makeDatatype<std::uint64_t>() { return copyNative(H5T_NATIVE_ULLONG); }
template <>
Hdf5Handle makeDatatype<std::int32_t>() { return copyNative(H5T_NATIVE_INT); }
template <>
Hdf5Handle makeDatatype<std::int64_t>() { return copyNative(H5T_NATIVE_LLONG); }
template <>
Hdf5Handle makeDatatype<std::string>() {
  auto type = copyNative(H5T_C_S1);
  checkStatus(H5Tset_size(type.get(), H5T_VARIABLE), "H5Tset_size", "");
  checkStatus(H5Tset_cset(type.get(), H5T_CSET_UTF8), "H5Tset_cset", "");
  return type;
}

std::uint64_t extendibleChunkSize(std::uint64_t n) noexcept { return std::clamp(n, kMinChunk, kMaxChunk); }

GridShape fixedColumnShape(std::uint64_t n, const GridShape& grid) noexcept {
  if (grid.rows <= 1 || n == 0) return {0, 0};
  if (grid.cols != 0) return n == grid.rows * grid.cols ? grid : GridShape{0, 0};
  return n % grid.rows == 0 ? GridShape{grid.rows, n / grid.rows} : GridShape{0, 0};
}

}  // namespace detail

using namespace detail;

namespace {

// A column's dataset, ready to take its values from element `at` on.
struct ColumnTarget {
  Hdf5Handle dataset;
  hsize_t at = 0;
  bool matrix = false;
  hsize_t chunk = 0;  // elements per chunk of an extendible dataset; 0: contiguous
  // Whole chunks may go to the file as they are in memory: the dataset's
  // element type is the native one of the column.
  bool rawChunks = false;
  // A text column stored as byte sequences (see byteSequenceType).
  bool bytes = false;
};

// Whether an existing dataset holds byte sequences; refuses NUL-holding
// texts for one made for C strings, which would cut them.
template <typename V>
bool storedAsBytes(hid_t dataset, bool nul, const std::string& path) {
  if constexpr (!std::is_same_v<V, std::string>) {
    return false;
  } else {
    Hdf5Handle stored(checkId(H5Dget_type(dataset), "H5Dget_type", path), H5Tclose);
    const bool bytes = H5Tget_class(stored.get()) == H5T_VLEN;
    if (nul && !bytes) {
      QX_THROW(Hdf5Exception("write", path,
                             "a value holds a NUL byte, which the text dataset an earlier save made cannot keep"));
    }
    return bytes;
  }
}

template <typename V>
bool storesNative(hid_t dataset, const std::string& path) {
  if constexpr (std::is_same_v<V, std::string>) {
    return false;  // variable-length: the file holds references, not the texts
  } else {
    Hdf5Handle stored(checkId(H5Dget_type(dataset), "H5Dget_type", path), H5Tclose);
    return checkTri(H5Tequal(stored.get(), makeDatatype<V>().get()), "H5Tequal", path);
  }
}

// The chunk size of a rank-1 chunked dataset, 0 for any other layout.
// `unfiltered`: its chunks are stored as they are in memory (an existing file
// may come from elsewhere, with compressed chunks).
hsize_t chunkSizeOf(hid_t dataset, const std::string& path, bool& unfiltered) {
  Hdf5Handle properties(checkId(H5Dget_create_plist(dataset), "H5Dget_create_plist", path), H5Pclose);
  unfiltered = H5Pget_nfilters(properties.get()) == 0;
  if (H5Pget_layout(properties.get()) != H5D_CHUNKED) return 0;
  hsize_t chunk = 0;
  return H5Pget_chunk(properties.get(), 1, &chunk) == 1 ? chunk : 0;
}

template <typename V>
ColumnTarget createExtendibleColumn(hid_t file, const std::string& path, std::size_t size, bool bytes) {
  const hsize_t n = size;
  const hsize_t chunk = extendibleChunkSize(n);
  const hsize_t unlimited = H5S_UNLIMITED;
  Hdf5Handle properties(checkId(H5Pcreate(H5P_DATASET_CREATE), "H5Pcreate", path), H5Pclose);
  checkStatus(H5Pset_chunk(properties.get(), 1, &chunk), "H5Pset_chunk", path);
  auto space = simpleSpace(1, &n, &unlimited, path);
  auto type = columnDatatype<V>(bytes);
  ColumnTarget target{Hdf5Handle(checkId(H5Dcreate2(file, path.c_str(), type.get(), space.get(), H5P_DEFAULT,
                                                    properties.get(), H5P_DEFAULT),
                                         "H5Dcreate2", path),
                                 H5Dclose)};
  target.bytes = bytes;
  target.chunk = chunk;
  target.rawChunks = storesNative<V>(target.dataset.get(), path);
  return target;
}

// Extends the column by `size` elements; the new ones start at `at`.
template <typename V>
ColumnTarget extendColumn(hid_t file, const std::string& path, std::size_t size, bool nul) {
  ColumnTarget target{Hdf5Handle(checkId(H5Dopen2(file, path.c_str(), H5P_DEFAULT), "H5Dopen2", path), H5Dclose)};
  target.bytes = storedAsBytes<V>(target.dataset.get(), nul, path);
  {
    Hdf5Handle space(checkId(H5Dget_space(target.dataset.get()), "H5Dget_space", path), H5Sclose);
    if (H5Sget_simple_extent_ndims(space.get()) != 1) {
      QX_THROW(Hdf5Exception("append", path, "the dataset is not a column"));
    }
    checkStatus(H5Sget_simple_extent_dims(space.get(), &target.at, nullptr), "H5Sget_simple_extent_dims", path);
  }
  bool unfiltered = false;
  target.chunk = chunkSizeOf(target.dataset.get(), path, unfiltered);
  target.rawChunks = target.chunk != 0 && unfiltered && storesNative<V>(target.dataset.get(), path);
  if (size == 0) return target;
  const hsize_t total = target.at + size;
  checkStatus(H5Dset_extent(target.dataset.get(), &total), "H5Dset_extent", path);
  return target;
}

// A contiguous dataset of the column's shape; an existing one only when it
// has that shape (it is overwritten).
template <typename V>
ColumnTarget fixedColumn(hid_t file, const std::string& path, bool exists, std::size_t size, const GridShape& grid,
                         bool nul) {
  const auto shape = fixedColumnShape(size, grid);
  int rank = 1;
  std::array<hsize_t, 2> dims{size, 0};
  if (shape.rows > 0) {
    rank = 2;
    dims = {shape.rows, shape.cols};
  } else if (grid.rows > 1 && size > 1) {
    QX_LOG(warning) << "The " << size << " values of " << path << " do not fill a grid of " << grid.rows
                    << " rows; written as one column.";
  }
  ColumnTarget target;
  target.matrix = rank == 2;
  if (exists) {
    target.dataset = Hdf5Handle(checkId(H5Dopen2(file, path.c_str(), H5P_DEFAULT), "H5Dopen2", path), H5Dclose);
    Hdf5Handle space(checkId(H5Dget_space(target.dataset.get()), "H5Dget_space", path), H5Sclose);
    std::array<hsize_t, 2> existing{0, 0};
    if (H5Sget_simple_extent_ndims(space.get()) != rank ||
        H5Sget_simple_extent_dims(space.get(), existing.data(), nullptr) != rank || existing[0] != dims[0] ||
        (rank == 2 && existing[1] != dims[1])) {
      QX_THROW(Hdf5Exception("write", path, "a dataset of another shape exists there"));
    }
    target.bytes = storedAsBytes<V>(target.dataset.get(), nul, path);
  } else {
    target.bytes = nul;
    auto space = simpleSpace(rank, dims.data(), nullptr, path);
    auto type = columnDatatype<V>(nul);
    target.dataset = Hdf5Handle(
        checkId(H5Dcreate2(file, path.c_str(), type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                "H5Dcreate2", path),
        H5Dclose);
  }
  return target;
}

// Gathered rank-1 columns are written span by span, every column of a span
// before the next span, each column's part of a span with one write: few
// large writes, in file order within a column (64 KiB writes spread over the
// columns cost the kernel twice the time of whole-column writes of the same
// bytes). A span is gathered in blocks of records, every column of a block
// before the next block, so the records are read from memory once for all of
// their columns. Columns appended to chunked datasets that share one chunk
// grid go in spans of that grid, so that every whole chunk is written at once
// (a part of a chunk is first filled in the chunk cache and flushed when the
// dataset closes).
template <typename V>
void writeGathered(const std::vector<std::pair<const Column<V>*, ColumnTarget*>>& columns,
                   const std::vector<std::string>& paths) {
  std::size_t longest = 0;
  for (const auto& [column, target] : columns) longest = std::max(longest, column->size());
  if (longest == 0) return;
  // Records gathered while in cache: 8192 demodulator samples are 512 KiB.
  constexpr std::size_t kGatherBlock = 8192;
  // At most this much staging a call off the chunk grid (a demodulator
  // result's whole columns of 100,000 samples fit).
  constexpr std::size_t kStagingBytes = std::size_t{8} << 20;
  const hsize_t chunk = columns.front().second->chunk;
  const hsize_t phase = chunk != 0 ? columns.front().second->at % chunk : 0;
  const bool onGrid = chunk != 0 && std::all_of(columns.begin(), columns.end(), [&](const auto& c) {
    return c.second->chunk == chunk && c.second->at % chunk == phase;
  });
  const std::size_t step = onGrid ? static_cast<std::size_t>(chunk)
                                  : std::max(kGatherBlock, kStagingBytes / (columns.size() * sizeof(V)));
  const std::size_t spanSize = std::min(longest, step);
  // The first span ends where the first chunk begun by an earlier append does.
  const std::size_t first = onGrid && phase != 0 ? std::min(spanSize, static_cast<std::size_t>(chunk - phase)) : spanSize;
  auto type = makeDatatype<V>();
  auto bytesType = columnDatatype<V>(true);
  // Column k's part of a span at k * spanSize; every element is written before it is read.
  const std::unique_ptr<V[]> staging(new V[columns.size() * spanSize]);
  WriteBuffers buffers;
  for (std::size_t from = 0, size = first; from < longest; from += size, size = spanSize) {
    for (std::size_t block = 0; block < size; block += kGatherBlock) {
      for (std::size_t k = 0; k < columns.size(); ++k) {
        const auto* column = columns[k].first;
        if (from + block >= column->size()) continue;
        const auto count = std::min({kGatherBlock, size - block, column->size() - from - block});
        column->copyTo(from + block, count, staging.get() + k * spanSize + block);
      }
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const auto& [column, target] = columns[k];
      if (from >= column->size()) continue;
      const auto count = std::min(size, column->size() - from);
      const V* values = staging.get() + k * spanSize;
      const hsize_t at = target->at + from;
      if (target->rawChunks && count == chunk && at % chunk == 0) {
        // A whole chunk bypasses the chunk cache, which would clear a buffer
        // for it, copy it there and write it out only when the dataset closes.
        checkStatus(H5Dwrite_chunk(target->dataset.get(), H5P_DEFAULT, 0, &at, count * sizeof(V), values),
                    "H5Dwrite_chunk", paths[k]);
      } else {
        writeRun(target->dataset.get(), target->bytes ? bytesType.get() : type.get(), values, count, at,
                 target->bytes, buffers, paths[k]);
      }
    }
  }
}

}  // namespace

template <typename V>
void HDF5FileCreator::writeColumnMap(const std::string& groupPath, const ColumnMap<V>& columns,
                                     const GridShape& grid) {
  ensureGroup(groupPath);
  std::vector<ColumnTarget> targets;
  targets.reserve(columns.size());
  std::vector<std::pair<const Column<V>*, ColumnTarget*>> gathered;
  std::vector<std::string> gatheredPaths;
  // Columns whose dataset is ready are written before a failure leaves.
  const auto writeGatheredSoFar = [&] { writeGathered(gathered, gatheredPaths); };
  try {
    for (const auto& [name, values] : columns) {
      const auto path = groupPath + "/" + name;
      const bool exists = memberExists(path);
      const bool nul = holdsNul(values);
      if (appendMode) {
        targets.push_back(exists ? extendColumn<V>(file_.get(), path, values.size(), nul)
                                 : createExtendibleColumn<V>(file_.get(), path, values.size(), nul));
      } else {
        targets.push_back(fixedColumn<V>(file_.get(), path, exists, values.size(), grid, nul));
      }
      auto& target = targets.back();
      if (target.matrix || values.contiguous() != nullptr || values.empty()) {
        writeColumn(target.dataset.get(), values, target.at, target.matrix, target.bytes, path);
      } else {
        gathered.emplace_back(&values, &target);
        gatheredPaths.push_back(path);
      }
    }
  } catch (...) {
    try {
      writeGatheredSoFar();
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
  writeGatheredSoFar();
}

#define QX_HDF5_COLUMN_TYPE(V)                                                                              \
  template void HDF5FileCreator::writeColumnMap<V>(const std::string&, const ColumnMap<V>&, const GridShape&);
QX_HDF5_COLUMN_TYPE(float)
QX_HDF5_COLUMN_TYPE(double)
QX_HDF5_COLUMN_TYPE(std::uint8_t)
QX_HDF5_COLUMN_TYPE(std::uint16_t)
QX_HDF5_COLUMN_TYPE(std::uint32_t)
QX_HDF5_COLUMN_TYPE(std::uint64_t)
QX_HDF5_COLUMN_TYPE(std::int32_t)
QX_HDF5_COLUMN_TYPE(std::int64_t)
QX_HDF5_COLUMN_TYPE(std::string)
#undef QX_HDF5_COLUMN_TYPE

}  // namespace qorvex
