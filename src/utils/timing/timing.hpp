#pragma once
// Sleeps, the timer resolution and the installation manifest.
//
// Linux in place of the platform: sleeps use std::this_thread::sleep_for;
// the system timer needs no raising, so the timer-resolution calls are no-ops
// and timerMinimumPeriod reports a nominal 1 ms (no error is logged).
#include <cstdint>

namespace qorvex {

// Suspends the calling thread for `milliseconds` when it is greater than 0;
// returns at once for 0 or a negative value.
void sleepMilliseconds(std::int64_t milliseconds);

// The nominal timer period in milliseconds (1), computed once.
unsigned timerMinimumPeriod();

// Paired per binmsg connection (constructor / destructor). No system call is
// made; the number of outstanding raises is kept for diagnostics.
void raiseTimerResolution();
void restoreTimerResolution();
int outstandingTimerResolutionRaises();

// Whether the installation manifest /opt/qx/Tessra/manifest.json exists;
// looked up once and stored.
bool isManifestPresent();

}  // namespace qorvex
