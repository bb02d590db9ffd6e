#include "platform/Wait.h"

#include <cerrno>
#include <ctime>
#include <sys/prctl.h>

namespace dalicfg::platform {

void sleepUntil(WaitClock::time_point deadline)
{
    // The default slack lets the kernel end a sleep up to 50 us late to batch wake-ups; the
    // bus pauses want their deadline.
    thread_local const bool slackSet = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)slackSet;
    static_assert(WaitClock::is_steady);
    const auto since = deadline.time_since_epoch();
    const auto sec = std::chrono::duration_cast<std::chrono::seconds>(since);
    if (sec.count() < 0)
        return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(sec.count());
    ts.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - sec).count());
    // steady_clock is CLOCK_MONOTONIC here.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace dalicfg::platform
