#pragma once
// What a thread the library starts must hold before its work may use the
// memory up. The C++ runtime allocates a thread's exception storage on the
// thread's first exception, and the dynamic loader its thread-local data on
// first use; when that allocation fails the process is ended on the spot
// ("cannot allocate memory for thread-local data"), where an allocation
// failure should be an ordinary std::bad_alloc for the caller.
namespace qorvex {

// Takes the calling thread's exception storage and thread-local data now.
// False, with nothing taken, when memory is already too short for that and
// for a little work besides: the thread should then not start its work.
[[nodiscard]] bool prepareThreadForWork() noexcept;

}  // namespace qorvex
