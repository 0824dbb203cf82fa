#pragma once
// kj's mutexes and cross-thread events wait on raw futexes inside a library
// that ThreadSanitizer does not see, so a hand-off through a kj executor looks
// to it like no synchronisation at all. These mark the hand-off explicitly:
// what one thread did before `release(token)` happens before what another does
// after `acquire(token)`. Without ThreadSanitizer they are empty.
#if defined(__SANITIZE_THREAD__)
#define QORVEX_TSAN_HAND_OFF 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QORVEX_TSAN_HAND_OFF 1
#endif
#endif

#ifdef QORVEX_TSAN_HAND_OFF
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace qorvex::kj_asio::tsan {

#ifdef QORVEX_TSAN_HAND_OFF
inline constexpr bool kMarked = true;
#else
inline constexpr bool kMarked = false;
#endif

inline void release([[maybe_unused]] const void* token) {
#ifdef QORVEX_TSAN_HAND_OFF
  __tsan_release(const_cast<void*>(token));
#endif
}

inline void acquire([[maybe_unused]] const void* token) {
#ifdef QORVEX_TSAN_HAND_OFF
  __tsan_acquire(const_cast<void*>(token));
#endif
}

}  // namespace qorvex::kj_asio::tsan
