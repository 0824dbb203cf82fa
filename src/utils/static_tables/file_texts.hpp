#pragma once
// Fixed texts written into saved files.
#include <string_view>

namespace qorvex::tables {

constexpr std::string_view matFileHeader = "MATLAB 5.0 MAT-file, Created by qxHTTP";

constexpr std::string_view hdf5VersionAttribute = "Tessra HDF5 Version";
constexpr std::string_view hdf5Creator = "Qorvex Tessra client library by the Qorvex developers";
constexpr std::string_view hdf5CreationDateAttribute = "file creation date";

}  // namespace qorvex::tables
