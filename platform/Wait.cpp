#include "platform/Wait.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <sys/prctl.h>

namespace dalicfg::platform {

namespace {

using std::chrono::nanoseconds;

// How late the kernel wakes a sleeper, learnt from the sleeps so far (a slow average, so one
// wake-up delayed by a busy machine does not set it). On a virtual machine this is a few
// hundred microseconds: a bus pause slept to its deadline would end that much after it.
std::atomic<long long> wakeLateNs{100'000};

constexpr nanoseconds kMinMargin{50'000};
constexpr nanoseconds kMaxMargin{1'000'000};

void sleepAbsolute(WaitClock::time_point t)
{
    static_assert(WaitClock::is_steady);
    const auto since = t.time_since_epoch();
    const auto sec = std::chrono::duration_cast<std::chrono::seconds>(since);
    if (sec.count() < 0)
        return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(sec.count());
    ts.tv_nsec = static_cast<long>(std::chrono::duration_cast<nanoseconds>(since - sec).count());
    // steady_clock is CLOCK_MONOTONIC here.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace

void sleepUntil(WaitClock::time_point deadline)
{
    // The default slack lets the kernel end a sleep up to 50 us late to batch wake-ups; the
    // bus pauses want their deadline.
    thread_local const bool slackSet = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)slackSet;
    // Sleep to a little before the deadline, by what the kernel is usually late, and spend the
    // rest looking at the clock: the wait ends at its deadline, not a wake-up latency after it.
    // The look costs well under a millisecond of CPU per pause, and only while bus work runs.
    const nanoseconds margin = std::clamp(nanoseconds(wakeLateNs.load(std::memory_order_relaxed) * 3 / 2),
                                          kMinMargin, kMaxMargin);
    const WaitClock::time_point wake = deadline - margin;
    if (WaitClock::now() < wake) {
        sleepAbsolute(wake);
        const long long late = std::clamp<long long>(
            std::chrono::duration_cast<nanoseconds>(WaitClock::now() - wake).count(), 0,
            kMaxMargin.count());
        const long long old = wakeLateNs.load(std::memory_order_relaxed);
        wakeLateNs.store(old + (late - old) / 16, std::memory_order_relaxed);
    }
    while (WaitClock::now() < deadline) {
    }
}

}  // namespace dalicfg::platform
