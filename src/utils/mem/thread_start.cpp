#include "utils/mem/thread_start.hpp"

#include <cstddef>
#include <cstdlib>
#include <exception>

#if defined(__GLIBC__) && defined(__x86_64__)
#include <link.h>

// The loader's entry behind every access to a thread-local variable of a
// library loaded at run time: allocates the library's block for the calling
// thread on first use.
struct QorvexTlsIndex {
  unsigned long module;
  unsigned long offset;
};
extern "C" void* __tls_get_addr(QorvexTlsIndex* index);
#endif

namespace qorvex {
namespace {

// Room the thread must find before it starts: its thread-local blocks and
// exception storage are a few KiB; the rest is a margin for the work's first
// steps, so a thread is not started only to fail at once.
constexpr std::size_t startRoomBytes = std::size_t{1} << 20;

// Thread-local data of this library: touching it makes the loader allocate
// the library's whole thread-local block for the thread.
thread_local volatile int touched = 0;

#if defined(__GLIBC__) && defined(__x86_64__)
// Every library of the process may hold thread-local data that a throw or a
// catch reads (the C++ runtime's exception storage, a logging library's
// state): all their blocks are taken, not only this library's.
void takeThreadLocalBlocks() noexcept {
  constexpr std::size_t most = 512;
  unsigned long modules[most];
  struct Found {
    unsigned long* modules;
    std::size_t count;
  } found{modules, 0};
  // Collected first and taken after: the walk holds the loader's lock.
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* f = static_cast<Found*>(data);
        if (info->dlpi_tls_modid != 0 && info->dlpi_tls_data == nullptr && f->count < most)
          f->modules[f->count++] = info->dlpi_tls_modid;
        return 0;
      },
      &found);
  for (std::size_t i = 0; i < found.count; ++i) {
    QorvexTlsIndex index{modules[i], 0};
    (void)__tls_get_addr(&index);
  }
}
#else
void takeThreadLocalBlocks() noexcept {}
#endif

}  // namespace

bool prepareThreadForWork() noexcept {
  void* room = std::malloc(startRoomBytes);
  if (room == nullptr) return false;
  // Only a probe: the few KiB below are then sure to be found.
  std::free(room);
  takeThreadLocalBlocks();
  // Reads the thread's exception globals, which allocates them.
  (void)std::uncaught_exceptions();
  touched = 1;
  return true;
}

}  // namespace qorvex
