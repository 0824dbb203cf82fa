#pragma once
// A POSIX file driver for HDF5 that keeps the first failed write, truncate or
// close to itself instead of failing HDF5's own call.
//
// Why: when a write fails inside H5Fclose (a full disk), HDF5 1.10 frees the
// file but keeps its identifier, and closes it a second time in its exit
// handler, which crashes the process. With this driver every HDF5 call
// succeeds, the file is closed once, and the writer reports the kept failure
// itself after the close.
#include "qxInterface/qxCore/save/hdf5/hdf5_library.hpp"

#include <hdf5.h>

#include <string>

namespace qorvex::detail {

// The first failure of a file's driver: the call and the system's reason.
struct GuardedFileFailure {
  std::string call;    // "write", "truncate" or "close"; empty: none
  std::string reason;  // e.g. "No space left on device"
  bool failed() const noexcept { return !call.empty(); }
};

// A file access property list that selects the driver, whose failures go to
// `record`; it must outlive every file opened with the list.
Hdf5Handle makeGuardedFileAccess(GuardedFileFailure* record);

}  // namespace qorvex::detail
