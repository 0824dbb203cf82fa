#pragma once
// Reads back what the HDF5 writer wrote, through the C API directly, for the
// writer's tests. Failures become test failures through empty results.
#include <hdf5.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qorvex::test {

class Hdf5Reader {
public:
  explicit Hdf5Reader(const std::string& path) : file_(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT)) {}
  ~Hdf5Reader() {
    if (file_ >= 0) H5Fclose(file_);
  }
  Hdf5Reader(const Hdf5Reader&) = delete;
  Hdf5Reader& operator=(const Hdf5Reader&) = delete;

  bool isOpen() const { return file_ >= 0; }
  hid_t file() const { return file_; }

  bool exists(const std::string& path) const {
    std::size_t end = 1;
    while (end <= path.size()) {
      const auto next = path.find('/', end);
      if (H5Lexists(file_, path.substr(0, next).c_str(), H5P_DEFAULT) <= 0) return false;
      if (next == std::string::npos) return true;
      end = next + 1;
    }
    return true;
  }

  std::vector<hsize_t> dims(const std::string& path) const {
    const hid_t d = H5Dopen2(file_, path.c_str(), H5P_DEFAULT);
    if (d < 0) return {};
    const hid_t s = H5Dget_space(d);
    std::vector<hsize_t> out(static_cast<std::size_t>(std::max(0, H5Sget_simple_extent_ndims(s))));
    H5Sget_simple_extent_dims(s, out.data(), nullptr);
    H5Sclose(s);
    H5Dclose(d);
    return out;
  }

  // Chunk dimensions; empty for a contiguous dataset.
  std::vector<hsize_t> chunk(const std::string& path) const {
    const hid_t d = H5Dopen2(file_, path.c_str(), H5P_DEFAULT);
    if (d < 0) return {};
    const hid_t p = H5Dget_create_plist(d);
    std::vector<hsize_t> out;
    if (H5Pget_layout(p) == H5D_CHUNKED) {
      out.resize(2);
      out.resize(static_cast<std::size_t>(H5Pget_chunk(p, 2, out.data())));
    }
    H5Pclose(p);
    H5Dclose(d);
    return out;
  }

  template <typename V>
  std::vector<V> values(const std::string& path, hid_t memoryType) const {
    const hid_t d = H5Dopen2(file_, path.c_str(), H5P_DEFAULT);
    if (d < 0) return {};
    const hid_t s = H5Dget_space(d);
    std::vector<V> out(static_cast<std::size_t>(H5Sget_simple_extent_npoints(s)));
    if (!out.empty()) H5Dread(d, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data());
    H5Sclose(s);
    H5Dclose(d);
    return out;
  }
  std::vector<double> doubles(const std::string& path) const { return values<double>(path, H5T_NATIVE_DOUBLE); }
  std::vector<std::uint64_t> uint64s(const std::string& path) const {
    return values<std::uint64_t>(path, H5T_NATIVE_UINT64);
  }

  std::vector<std::string> strings(const std::string& path) const {
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    auto pointers = values<char*>(path, type);
    std::vector<std::string> out;
    for (auto* p : pointers) out.emplace_back(p != nullptr ? p : "");
    const hid_t d = H5Dopen2(file_, path.c_str(), H5P_DEFAULT);
    const hid_t s = H5Dget_space(d);
    if (!pointers.empty()) H5Dvlen_reclaim(type, s, H5P_DEFAULT, pointers.data());
    H5Sclose(s);
    H5Dclose(d);
    H5Tclose(type);
    return out;
  }

  // A scalar string attribute of the object at `path`; "" when missing.
  std::string attribute(const std::string& path, const std::string& name) const {
    if (H5Aexists_by_name(file_, path.c_str(), name.c_str(), H5P_DEFAULT) <= 0) return {};
    const hid_t a = H5Aopen_by_name(file_, path.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT);
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    char* text = nullptr;
    H5Aread(a, type, &text);
    std::string out = text != nullptr ? text : "";
    H5free_memory(text);
    H5Tclose(type);
    H5Aclose(a);
    return out;
  }

  // A compound record's member read by name.
  template <typename V>
  V member(const std::string& path, const char* name, hid_t memberType) const {
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(V));
    H5Tinsert(type, name, 0, memberType);
    V out{};
    const hid_t d = H5Dopen2(file_, path.c_str(), H5P_DEFAULT);
    if (d >= 0) {
      H5Dread(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &out);
      H5Dclose(d);
    }
    H5Tclose(type);
    return out;
  }

private:
  hid_t file_;
};

}  // namespace qorvex::test
