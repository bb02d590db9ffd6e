#pragma once
// Network compilation (commissioning) as the gateway runs it: the start and stop codes of
// register 30 and the poll of registers 30 and 31. The window owns the timers and shows what
// each poll reports.
#include "link/Lexic.h"

#include <cstdint>

namespace dalicfg::model {

class NetworkCompilation {
public:
    static constexpr int kPollMs = 500;
    // Consecutive polls whose reads failed before the compilation is given up as lost.
    static constexpr int kMaxFailedPolls = 3;

    // Register 30 codes.
    static constexpr int kStartFull = 1;
    static constexpr int kStartExtension = 2;
    static constexpr int kStop = 3;
    static constexpr int kStateCancelled = 3;
    static constexpr int kStateDuplicates = 6;

    enum class Outcome {
        Running,     // nothing more this tick
        Finished,    // register 30 read 0 twice: the device search follows
        Cancelled,   // state 3
        Duplicates,  // state 6: two gear on one short address (extension)
        Failed,      // the registers could not be read for kMaxFailedPolls polls in a row
        LinkGone,    // the gateway link was closed or replaced by the editor
    };

    struct Poll {
        Outcome outcome = Outcome::Running;
        bool showCount = false;  // the found-count caption takes `count`
        bool newDevice = false;  // the count rose since the previous poll
        int count = 0;
    };

    explicit NetworkCompilation(link::Link& link) : link_(link) {}

    // Writes the start code (full: 1, extension: 2) without verification and marks the poll
    // running. The caller has checked the link state and asked the user.
    void Start(bool full);
    // Writes the stop code with verification; the poll then sees state 3.
    void Stop();
    // One tick of the poll. Any outcome other than Running ends the poll.
    Poll PollOnce();

    bool running() const { return running_; }
    bool full() const { return full_; }
    // Register 31 as seen at the previous poll; 0 when a run starts.
    std::uint8_t FoundCount = 0;

private:
    link::Link& link_;
    bool running_ = false;
    bool full_ = false;
    int failedPolls_ = 0;
};

}  // namespace dalicfg::model
