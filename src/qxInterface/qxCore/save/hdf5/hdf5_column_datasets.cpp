// Columns as datasets: extendible rank-1 datasets for raw data, contiguous
// fixed datasets or grid matrices for module results.
#include "logging/logger.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_file_creator.hpp"

#include <algorithm>
#include <array>

namespace qorvex {

namespace detail {

namespace {

constexpr std::uint64_t kMinChunk = 100;
constexpr std::uint64_t kMaxChunk = 100000;

Hdf5Handle copyNative(hid_t native) { return Hdf5Handle(checkId(H5Tcopy(native), "H5Tcopy", ""), H5Tclose); }

// The memory the values are written from; strings as pointers to their text.
template <typename V>
class ValueBuffer {
public:
  explicit ValueBuffer(const std::vector<V>& values) : values_(values) {}
  const void* data() const noexcept { return values_.data(); }

private:
  const std::vector<V>& values_;
};

template <>
class ValueBuffer<std::string> {
public:
  explicit ValueBuffer(const std::vector<std::string>& values) {
    pointers_.reserve(values.size());
    for (const auto& v : values) pointers_.push_back(v.c_str());
  }
  const void* data() const noexcept { return pointers_.data(); }

private:
  std::vector<const char*> pointers_;
};

template <typename V>
void writeAll(hid_t dataset, hid_t memorySpace, hid_t fileSpace, const std::vector<V>& values,
              const std::string& path) {
  if (values.empty()) return;
  auto type = makeDatatype<V>();
  ValueBuffer<V> buffer(values);
  checkStatus(H5Dwrite(dataset, type.get(), memorySpace, fileSpace, H5P_DEFAULT, buffer.data()), "H5Dwrite", path);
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

template <typename V>
void HDF5FileCreator::writeColumnMap(const std::string& groupPath, const ColumnMap<V>& columns,
                                     const GridShape& grid) {
  ensureGroup(groupPath);
  for (const auto& [name, values] : columns) {
    const auto path = groupPath + "/" + name;
    if (appendMode) {
      if (linkExists(path)) {
        appendToColumn(path, values);
      } else {
        createExtendibleColumn(path, values);
      }
    } else {
      writeFixedColumn(path, values, grid);
    }
  }
}

template <typename V>
void HDF5FileCreator::createExtendibleColumn(const std::string& path, const std::vector<V>& values) {
  const hsize_t n = values.size();
  const hsize_t chunk = extendibleChunkSize(n);
  const hsize_t unlimited = H5S_UNLIMITED;
  Hdf5Handle properties(checkId(H5Pcreate(H5P_DATASET_CREATE), "H5Pcreate", path), H5Pclose);
  checkStatus(H5Pset_chunk(properties.get(), 1, &chunk), "H5Pset_chunk", path);
  auto space = simpleSpace(1, &n, &unlimited, path);
  auto type = makeDatatype<V>();
  Hdf5Handle dataset(checkId(H5Dcreate2(file_.get(), path.c_str(), type.get(), space.get(), H5P_DEFAULT,
                                        properties.get(), H5P_DEFAULT),
                             "H5Dcreate2", path),
                     H5Dclose);
  writeAll(dataset.get(), H5S_ALL, H5S_ALL, values, path);
}

template <typename V>
void HDF5FileCreator::appendToColumn(const std::string& path, const std::vector<V>& values) {
  Hdf5Handle dataset(checkId(H5Dopen2(file_.get(), path.c_str(), H5P_DEFAULT), "H5Dopen2", path), H5Dclose);
  hsize_t current = 0;
  {
    Hdf5Handle space(checkId(H5Dget_space(dataset.get()), "H5Dget_space", path), H5Sclose);
    if (H5Sget_simple_extent_ndims(space.get()) != 1) {
      QX_THROW(Hdf5Exception("append", path, "the dataset is not a column"));
    }
    checkStatus(H5Sget_simple_extent_dims(space.get(), &current, nullptr), "H5Sget_simple_extent_dims", path);
  }
  if (values.empty()) return;
  const hsize_t n = values.size();
  const hsize_t total = current + n;
  checkStatus(H5Dset_extent(dataset.get(), &total), "H5Dset_extent", path);
  Hdf5Handle fileSpace(checkId(H5Dget_space(dataset.get()), "H5Dget_space", path), H5Sclose);
  checkStatus(H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, &current, nullptr, &n, nullptr),
              "H5Sselect_hyperslab", path);
  auto memorySpace = simpleSpace(1, &n, nullptr, path);
  writeAll(dataset.get(), memorySpace.get(), fileSpace.get(), values, path);
}

template <typename V>
void HDF5FileCreator::writeFixedColumn(const std::string& path, const std::vector<V>& values,
                                       const GridShape& grid) {
  const auto shape = fixedColumnShape(values.size(), grid);
  int rank = 1;
  std::array<hsize_t, 2> dims{values.size(), 0};
  if (shape.rows > 0) {
    rank = 2;
    dims = {shape.rows, shape.cols};
  } else if (grid.rows > 1 && values.size() > 1) {
    QX_LOG(warning) << "The " << values.size() << " values of " << path << " do not fill a grid of " << grid.rows
                    << " rows; written as one column.";
  }
  Hdf5Handle dataset;
  if (linkExists(path)) {
    // Only a dataset of the same shape is overwritten.
    dataset = Hdf5Handle(checkId(H5Dopen2(file_.get(), path.c_str(), H5P_DEFAULT), "H5Dopen2", path), H5Dclose);
    Hdf5Handle space(checkId(H5Dget_space(dataset.get()), "H5Dget_space", path), H5Sclose);
    std::array<hsize_t, 2> existing{0, 0};
    const int existingRank = H5Sget_simple_extent_ndims(space.get());
    if (existingRank != rank ||
        H5Sget_simple_extent_dims(space.get(), existing.data(), nullptr) != rank ||
        existing[0] != dims[0] || (rank == 2 && existing[1] != dims[1])) {
      QX_THROW(Hdf5Exception("write", path, "a dataset of another shape exists there"));
    }
  } else {
    auto space = simpleSpace(rank, dims.data(), nullptr, path);
    auto type = makeDatatype<V>();
    dataset = Hdf5Handle(checkId(H5Dcreate2(file_.get(), path.c_str(), type.get(), space.get(), H5P_DEFAULT,
                                            H5P_DEFAULT, H5P_DEFAULT),
                                 "H5Dcreate2", path),
                         H5Dclose);
  }
  writeAll(dataset.get(), H5S_ALL, H5S_ALL, values, path);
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
