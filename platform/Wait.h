#pragma once
// Sleeping to a deadline on the monotonic clock: a wait ends at its deadline however long the
// way to it was, and never before.
#include <chrono>

namespace dalicfg::platform {

using WaitClock = std::chrono::steady_clock;

// Sleeps until the deadline (absolute, so interruptions and the time taken to get here do not
// lengthen it), with the thread's timer slack at its least; the last stretch, about as long as
// the kernel's usual wake-up lateness, is spent watching the clock so the wait is not late.
void sleepUntil(WaitClock::time_point deadline);

}  // namespace dalicfg::platform
