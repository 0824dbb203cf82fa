#pragma once
// How the process's allocator treats the memory of polled data.

namespace qorvex::python {

// Polls allocate and free megabytes of node and array memory each time.
// glibc hands such blocks back to the system when they are freed (unmapped,
// or trimmed off the heap top), so every poll faulted its pages in afresh;
// kept in the heap, the next poll reuses them. Called once at import.
void keepPollMemoryInProcess();

}  // namespace qorvex::python
