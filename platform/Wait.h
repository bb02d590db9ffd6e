#pragma once
// Sleeping to a deadline on the monotonic clock: a wait ends at its deadline however long the
// way to it was, and never before.
#include <chrono>

namespace dalicfg::platform {

using WaitClock = std::chrono::steady_clock;

// Sleeps until the deadline (absolute, so interruptions and the time taken to get here do not
// lengthen it), with the thread's timer slack at its least.
void sleepUntil(WaitClock::time_point deadline);

}  // namespace dalicfg::platform
