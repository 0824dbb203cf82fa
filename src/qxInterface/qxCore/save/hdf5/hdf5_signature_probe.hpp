#pragma once
// Whether a file is an HDF5 file, by the format's signature.
//
// Why not H5Fis_hdf5: in HDF5 1.10 a failed close() inside it leaks the
// driver's file record, which is taken from HDF5's free lists; the library
// then cannot release them at exit ("infinite loop closing library"). This
// probe reads with plain calls, so its failures are ours to report.
#include <string>

namespace qorvex::detail {

// True when the signature stands at offset 0, 512, 1024, 2048, ... (where a
// user block may push it) within the file. A file that cannot be opened,
// read or closed raises Hdf5Exception with the system's reason: no answer
// is not "no".
bool hasHdf5Signature(const std::string& path);

}  // namespace qorvex::detail
