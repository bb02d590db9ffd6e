#pragma once
// A Link wired for tests: short time-outs, every wait recorded, fakes for boxes and the status
// line installed.
#include "link/Lexic.h"
#include "platform/testing/RecordingStatusSink.h"
#include "platform/testing/ScriptedPrompts.h"

#include <QList>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <ostream>

// Readable QStrings in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace dalicfg::testing {

struct LinkRig {
    ScriptedPrompts prompts;
    RecordingStatusSink status;
    link::Link link;
    link::LinkTimings timings{3, 20, 300, 400, 300};
    std::mutex sleepsLock;
    QList<int> sleeps;  // every wait the link made, in ms
    std::atomic<int> blinks{0};

    LinkRig()
    {
        link.timings = [this] { return timings; };
        link.sleep = [this](int ms) {
            {
                std::lock_guard lock(sleepsLock);
                sleeps << ms;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        };
        link.BlinkTransmitIndicator = [this] { ++blinks; };
    }
    // The waits other than the 1 ms and 5 ms polls: pauses, DALI pauses.
    QList<int> pauses()
    {
        std::lock_guard lock(sleepsLock);
        QList<int> out;
        for (int ms : sleeps)
            if (ms != 1 && ms != 5)
                out << ms;
        return out;
    }
    void clearSleeps()
    {
        std::lock_guard lock(sleepsLock);
        sleeps.clear();
    }
};

}  // namespace dalicfg::testing
