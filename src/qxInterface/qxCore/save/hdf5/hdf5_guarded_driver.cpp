#include "qxInterface/qxCore/save/hdf5/hdf5_guarded_driver.hpp"

#include "qxInterface/qxCore/save/hdf5/hdf5_library.hpp"
#include "utils/text/system_error_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

namespace qorvex::detail {

namespace {

struct DriverInfo {
  GuardedFileFailure* record;
};

// HDF5 fills the public part; the rest is ours.
struct GuardedFile {
  H5FD_t base;
  int fd = -1;
  haddr_t eoa = 0;
  haddr_t eof = 0;
  dev_t device = 0;
  ino_t inode = 0;
  GuardedFileFailure* record = nullptr;
};

constexpr haddr_t kMaxAddress = static_cast<haddr_t>(std::numeric_limits<off_t>::max());

GuardedFile* self(H5FD_t* file) { return reinterpret_cast<GuardedFile*>(file); }
const GuardedFile* self(const H5FD_t* file) { return reinterpret_cast<const GuardedFile*>(file); }

void keep(GuardedFile& f, const char* call, int error) {
  if (f.record != nullptr && !f.record->failed()) {
    f.record->call = call;
    f.record->reason = systemErrorText(error);
  }
}

herr_t pushError(const char* function, hid_t minor, const std::string& text) {
  H5Epush2(H5E_DEFAULT, __FILE__, function, __LINE__, H5E_ERR_CLS, H5E_VFL, minor, "%s", text.c_str());
  return -1;
}

H5FD_t* openFile(const char* name, unsigned flags, hid_t fapl, haddr_t maxaddr) {
  if (name == nullptr || *name == '\0' || maxaddr == 0 || maxaddr > kMaxAddress) {
    pushError("openFile", H5E_BADVALUE, "invalid file name or address space");
    return nullptr;
  }
  int mode = (flags & H5F_ACC_RDWR) != 0 ? O_RDWR : O_RDONLY;
  if ((flags & H5F_ACC_TRUNC) != 0) mode |= O_TRUNC;
  if ((flags & H5F_ACC_CREAT) != 0) mode |= O_CREAT;
  if ((flags & H5F_ACC_EXCL) != 0) mode |= O_EXCL;
  const int fd = ::open(name, mode | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    pushError("openFile", H5E_CANTOPENFILE,
              std::string("unable to open file '") + name + "': " + systemErrorText(error));
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    pushError("openFile", H5E_BADFILE, std::string("unable to fstat file '") + name + "': " + systemErrorText(error));
    return nullptr;
  }
  auto* f = new GuardedFile{};
  f->fd = fd;
  f->eof = static_cast<haddr_t>(st.st_size);
  f->device = st.st_dev;
  f->inode = st.st_ino;
  const auto* info = static_cast<const DriverInfo*>(H5Pget_driver_info(fapl));
  f->record = info != nullptr ? info->record : nullptr;
  return &f->base;
}

herr_t closeFile(H5FD_t* file) {
  auto* f = self(file);
  if (::close(f->fd) != 0) keep(*f, "close", errno);
  delete f;
  return 0;
}

int compareFiles(const H5FD_t* a, const H5FD_t* b) {
  const auto* x = self(a);
  const auto* y = self(b);
  if (x->device != y->device) return x->device < y->device ? -1 : 1;
  if (x->inode != y->inode) return x->inode < y->inode ? -1 : 1;
  return 0;
}

herr_t queryFeatures(const H5FD_t*, unsigned long* flags) {
  if (flags != nullptr) {
    *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA | H5FD_FEAT_DATA_SIEVE |
             H5FD_FEAT_AGGREGATE_SMALLDATA | H5FD_FEAT_POSIX_COMPAT_HANDLE;
  }
  return 0;
}

haddr_t getEoa(const H5FD_t* file, H5FD_mem_t) { return self(file)->eoa; }
herr_t setEoa(H5FD_t* file, H5FD_mem_t, haddr_t address) {
  self(file)->eoa = address;
  return 0;
}
haddr_t getEof(const H5FD_t* file, H5FD_mem_t) { return self(file)->eof; }
herr_t getHandle(H5FD_t* file, hid_t, void** handle) {
  *handle = &self(file)->fd;
  return 0;
}

herr_t readBytes(H5FD_t* file, H5FD_mem_t, hid_t, haddr_t address, size_t size, void* buffer) {
  auto* f = self(file);
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const auto n = ::pread(f->fd, out, std::min<size_t>(size, 1u << 30), static_cast<off_t>(address));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return pushError("readBytes", H5E_READERROR, std::string("file read failed: ") + systemErrorText(errno));
    if (n == 0) {  // beyond the end: zeros, as HDF5 expects
      std::memset(out, 0, size);
      break;
    }
    out += n;
    address += static_cast<haddr_t>(n);
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// A failed write is kept, and the file is written no further: it is
// incomplete either way, and HDF5 carries on to a clean close.
herr_t writeBytes(H5FD_t* file, H5FD_mem_t, hid_t, haddr_t address, size_t size, const void* buffer) {
  auto* f = self(file);
  const auto end = address + size;
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (size > 0 && (f->record == nullptr || !f->record->failed())) {
    const auto n = ::pwrite(f->fd, in, std::min<size_t>(size, 1u << 30), static_cast<off_t>(address));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      keep(*f, "write", n < 0 ? errno : ENOSPC);
      break;
    }
    in += n;
    address += static_cast<haddr_t>(n);
    size -= static_cast<size_t>(n);
  }
  f->eof = std::max(f->eof, end);
  return 0;
}

herr_t truncateFile(H5FD_t* file, hid_t, hbool_t) {
  auto* f = self(file);
  if (f->eoa == f->eof) return 0;
  if ((f->record == nullptr || !f->record->failed()) && ::ftruncate(f->fd, static_cast<off_t>(f->eoa)) != 0) {
    keep(*f, "truncate", errno);
  }
  f->eof = f->eoa;
  return 0;
}

H5FD_class_t makeClass() {
  H5FD_class_t c{};
  c.name = "qorvex_guarded";
  c.maxaddr = kMaxAddress;
  c.fc_degree = H5F_CLOSE_WEAK;
  c.open = openFile;
  c.close = closeFile;
  c.cmp = compareFiles;
  c.query = queryFeatures;
  c.get_eoa = getEoa;
  c.set_eoa = setEoa;
  c.get_eof = getEof;
  c.get_handle = getHandle;
  c.read = readBytes;
  c.write = writeBytes;
  c.truncate = truncateFile;
  c.fapl_size = sizeof(DriverInfo);
  const H5FD_mem_t map[] = H5FD_FLMAP_DICHOTOMY;
  std::copy(std::begin(map), std::end(map), std::begin(c.fl_map));
  return c;
}

hid_t driverId() {
  static const H5FD_class_t cls = makeClass();
  static std::mutex mutex;
  static hid_t id = H5I_INVALID_HID;
  std::lock_guard lock(mutex);
  // The library may have been shut down and started again (its identifiers
  // then are gone): register anew.
  if (id < 0 || H5Iis_valid(id) <= 0) id = checkId(H5FDregister(&cls), "H5FDregister", cls.name);
  return id;
}

}  // namespace

Hdf5Handle makeGuardedFileAccess(GuardedFileFailure* record) {
  Hdf5Handle fapl(checkId(H5Pcreate(H5P_FILE_ACCESS), "H5Pcreate", "file access"), H5Pclose);
  const DriverInfo info{record};
  checkStatus(H5Pset_driver(fapl.get(), driverId(), &info), "H5Pset_driver", "file access");
  return fapl;
}

}  // namespace qorvex::detail
