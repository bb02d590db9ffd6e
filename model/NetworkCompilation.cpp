#include "model/NetworkCompilation.h"

namespace dalicfg::model {

namespace {

bool gatewayLink(int state)
{
    return state == link::kTcp || state == link::kRtu || state == link::kUsb;
}

}  // namespace

void NetworkCompilation::Start(bool full)
{
    full_ = full;
    failedPolls_ = 0;
    running_ = true;
    // The count starts again with the run: kept from the last one, a first poll that already
    // sees fewer devices would leave the last run's count on the panel as this one's.
    FoundCount = 0;
    link_.WriteRegister(link::reg::Commissioning, full ? kStartFull : kStartExtension, false);
}

void NetworkCompilation::Stop()
{
    link_.WriteRegister(link::reg::Commissioning, kStop, true);
}

NetworkCompilation::Poll NetworkCompilation::PollOnce()
{
    Poll p;
    auto end = [&](Outcome o) {
        running_ = false;
        p.outcome = o;
        return p;
    };
    // Without the gateway, register reads answer the link-state code (4, "running", in the
    // editor) or fail for good: the poll would never end.
    if (!gatewayLink(link_.LinkState))
        return end(Outcome::LinkGone);

    const int previous = FoundCount;
    const auto found = link_.ReadRegisterChecked(link::reg::CommissionCount);
    if (found) {
        FoundCount = static_cast<std::uint8_t>(*found & 0xFF);
        if (FoundCount > previous || FoundCount == 0) {
            p.showCount = FoundCount < 64;
            p.count = FoundCount;
            p.newDevice = FoundCount > previous;
        }
    }
    std::optional<int> state;
    if (found)
        state = link_.ReadRegisterChecked(link::reg::Commissioning);
    // The end is confirmed by a second read of 0; a read that failed is not a 0.
    if (state && *state == 0)
        state = link_.ReadRegisterChecked(link::reg::Commissioning);

    if (!gatewayLink(link_.LinkState))
        return end(Outcome::LinkGone);
    if (!found || !state) {
        if (++failedPolls_ >= kMaxFailedPolls)
            return end(Outcome::Failed);
        return p;
    }
    failedPolls_ = 0;
    switch (*state) {
    case 0: return end(Outcome::Finished);
    case kStateCancelled: return end(Outcome::Cancelled);
    case kStateDuplicates: return end(Outcome::Duplicates);
    default: return p;
    }
}

}  // namespace dalicfg::model
