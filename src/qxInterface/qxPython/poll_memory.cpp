#include "qxInterface/qxPython/poll_memory.hpp"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qorvex::python {

void keepPollMemoryInProcess() {
#if defined(__GLIBC__)
  // glibc raises its mmap threshold to at most this by itself; setting the
  // thresholds stops that adjustment, so both are set. Blocks above 32 MiB
  // still come from mmap. A poll of half a second at full rate frees more
  // than 100 MiB off the heap top (its nodes, then the previous result's
  // arrays): trimmed, every such poll faulted it all in again, at several
  // times the cost of its samples. The heap keeps what the largest polls
  // needed, up to 256 MiB free at its top (more would keep a burst's
  // gigabyte resident for the rest of the process).
  constexpr int kMmapThreshold = 32 << 20;
  constexpr int kTrimThreshold = 256 << 20;
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

}  // namespace qorvex::python
