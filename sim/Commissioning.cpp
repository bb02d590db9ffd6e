/*
 * Runs a DALI random-address search as a state machine that hands out one bus action at a time.
 * next() takes the reply to the previous frame and returns a frame, a pause, a wait or the end. In
 * fast timing pump() loops over these actions; in realistic timing step() and send() chain them
 * through the gateway's line queue. start(), stop() and abort() raise generation_, and timers and
 * callbacks that captured an older value do nothing, so a replaced search cannot go on beside the
 * new one.
 */
#include "sim/Commissioning.h"

#include "sim/Gateway.h"

#include <QTimer>

namespace dalicfg::sim {

namespace {
// 0xA3FF loads DTR0 with 0xFF, and the broadcast 0xFF80 stores DTR0 as the short address; 0xFF
// there means "no address".
constexpr std::uint16_t kTerminate = 0xA100, kDtr0Mask = 0xA3FF, kDeleteAll = 0xFF80;
constexpr std::uint16_t kRandomise = 0xA700, kCompare = 0xA900, kWithdraw = 0xAB00;
constexpr std::uint16_t kQueryControlGear = 0x0091;  // 145, with the address byte 2a+1
// After this many actions pump() returns to the event loop, so other sockets and timers get their
// turn.
constexpr int kFramesPerTick = 300;
// Twenty redraws are allowed; the next collision in Confirm ends the search.
constexpr int kMaxReRandomise = 20;
}  // namespace

Commissioning::Commissioning(Gateway& gateway) : QObject(&gateway), gw_(gateway) {}

void Commissioning::start(bool full) {
    ++generation_;
    held_ = false;
    full_ = full;
    phase_ = Phase::Begin;
    found_ = 0;
    endState_ = 0;
    reRandomise_ = 0;
    used_.fill(false);
    // -1 matches no byte value, so the first searchTo() sends all three search address bytes.
    searchBytes_ = {-1, -1, -1};
    gw_.setFoundCount(0);
    gw_.setCommissionState(full ? 1 : 2);
    gw_.logLine(full ? "commissioning: full" : "commissioning: extension");
    const int gen = generation_;
    if (gw_.realistic()) {
        step({});
    } else {
        QTimer::singleShot(0, this, [this, gen] {
            if (gen == generation_) pump();
        });
    }
}

void Commissioning::stop() {
    // Read before phase_ is reset: an idle line needs no TERMINATE.
    const bool wasRunning = running();
    ++generation_;
    held_ = false;
    phase_ = Phase::Idle;
    gw_.setCommissionState(3);
    gw_.logLine("commissioning: stopped");
    if (wasRunning) {
        // Leave the gear out of the initialisation state.
        if (gw_.realistic()) gw_.schedule(kTerminate, FrameSource::Commissioning, {});
        else gw_.transmitNow(kTerminate, FrameSource::Commissioning);
    }
}

// The count is compared with found_, which in an extension includes the gear met by the scan: with
// 3 already there, a hold at 4 stops after the first new one.
void Commissioning::holdAfter(int count) {
    holdAfter_ = count;
    if (count < 0) release();
}

void Commissioning::release() {
    // Cleared before resuming, or the search would be held again at the next device.
    holdAfter_ = -1;
    if (!held_) return;
    held_ = false;
    gw_.logLine("commissioning: released");
    resume();
}

bool Commissioning::waitAfterFound() {
    if (holdAfter_ >= 0 && found_ >= holdAfter_) {
        held_ = true;
        gw_.logLine(QString("commissioning: held after %1 found").arg(found_));
        return true;
    }
    if (paceMs_ <= 0) return false;
    // A stop or restart during the pace delay makes this timer stale.
    const int gen = generation_;
    QTimer::singleShot(paceMs_, this, [this, gen] {
        if (gen == generation_) resume();
    });
    return true;
}

void Commissioning::resume() {
    if (phase_ == Phase::Idle) return;
    if (gw_.realistic()) step({});
    else pump();
}

void Commissioning::abort() {
    ++generation_;
    held_ = false;
    phase_ = Phase::Idle;
}

// endState_ is 0 unless the scan of an extension met a collision, which sets 6.
void Commissioning::finish(quint16 state) {
    phase_ = Phase::Idle;
    gw_.setCommissionState(state);
    gw_.logLine(QString("commissioning: ended with state %1, %2 found").arg(state).arg(found_));
}

void Commissioning::pump() {
    const int gen = generation_;
    for (int i = 0; i < kFramesPerTick && phase_ != Phase::Idle; ++i) {
        Action a = next(last_);
        if (a.kind == Action::Done) {
            finish(endState_);
            return;
        }
        if (a.kind == Action::Wait) return;  // resume() pumps again
        if (a.kind == Action::Frame) {
            last_ = gw_.transmitNow(a.frame, FrameSource::Commissioning);
        } else {
            // Fast timing moves the bus clock on instead of waiting.
            gw_.advanceBusClock(a.ms);
            last_ = {};
        }
    }
    if (phase_ != Phase::Idle)
        QTimer::singleShot(1, this, [this, gen] {
            if (gen == generation_) pump();
        });
}

void Commissioning::step(const BusReply& last) {
    const int gen = generation_;
    Action a = next(last);
    switch (a.kind) {
    case Action::Done: finish(endState_); return;
    case Action::Wait: return;  // resume() steps again
    case Action::Pause:
        gw_.schedulePause(a.ms, [this, gen] {
            if (gen == generation_) step({});
        });
        return;
    case Action::Frame: send(a.frame); return;
    }
}

// phase_ has already moved on when the frame gets here, so a refused frame has to be offered again
// itself; asking next() again would skip it.
void Commissioning::send(std::uint16_t frame) {
    const int gen = generation_;
    auto done = [this, gen](BusReply r) {
        if (gen == generation_) step(r);
    };
    if (!gw_.schedule(frame, FrameSource::Commissioning, done)) {
        // The line's queue is full of mailbox frames: offer the same frame again shortly.
        QTimer::singleShot(50, this, [this, gen, frame] {
            if (gen == generation_) send(frame);
        });
    }
}

int Commissioning::nextFreeAddress() const {
    for (int a = 0; a < 64; ++a)
        if (!used_[a]) return a;
    return -1;
}

// Sends only the search bytes that differ from the last ones set, one per call; SetSearch comes
// back here until all three match, and then COMPARE goes out. From 0xFFFFFF to 0x7FFFFF that is
// just 0xB17F and the compare.
Commissioning::Action Commissioning::searchTo(std::uint32_t address, Phase after) {
    target_ = address;
    afterSearch_ = after;
    for (int i = 0; i < 3; ++i) {
        const int byte = int((address >> (16 - 8 * i)) & 0xFF);
        if (searchBytes_[i] != byte) {
            searchBytes_[i] = byte;
            phase_ = Phase::SetSearch;
            return {Action::Frame, std::uint16_t(((0xB1 + 2 * i) << 8) | byte), 0};
        }
    }
    phase_ = after;
    return {Action::Frame, kCompare, 0};
}

// Halves lo_..hi_, which holds the lowest random address still answering; the first midpoint is
// 0x7FFFFF. Once one value is left it is compared again, because the last compare may have been at
// another address and the gear must be selected for programming.
Commissioning::Action Commissioning::narrowStep() {
    if (lo_ < hi_) return searchTo((lo_ + hi_) / 2, Phase::Narrow);
    return searchTo(lo_, Phase::Confirm);
}

// Each case handles the reply to the frame sent on entering that phase, so phase_ is set before
// the frame is returned.
Commissioning::Action Commissioning::next(const BusReply& last) {
    auto frame = [](unsigned f) { return Action{Action::Frame, std::uint16_t(f), 0}; };
    // 0xA500 takes in all gear, 0xA5FF only gear without a short address, so an extension leaves
    // existing addresses alone.
    const std::uint16_t initialise = full_ ? 0xA500 : 0xA5FF;
    switch (phase_) {
    case Phase::Idle:
    case Phase::Finished: return {};
    case Phase::Begin:
        if (full_) {
            phase_ = Phase::DeleteDtr;
            return frame(kDtr0Mask);
        }
        phase_ = Phase::Scan;
        scanAddress_ = 0;
        return frame(0x0100 | kQueryControlGear);
    // The delete, INITIALISE and RANDOMISE frames each go out twice in a row, as gear acts on them
    // only when repeated.
    case Phase::DeleteDtr: phase_ = Phase::Delete1; return frame(kDeleteAll);
    case Phase::Delete1: phase_ = Phase::Delete2; return frame(kDeleteAll);
    case Phase::Delete2: phase_ = Phase::Init1; return frame(initialise);
    case Phase::Scan:
        // An extension first learns which addresses are taken; two gear answering on one
        // address make a clean extension impossible.
        if (last.kind == BusReply::Collision) {
            // No TERMINATE is needed here, since INITIALISE has not been sent yet.
            endState_ = 6;
            return {};
        }
        if (last.kind == BusReply::Answer) {
            used_[scanAddress_] = true;
            gw_.setFoundCount(++found_);
        }
        // Address 5 gives 0x0B91.
        if (++scanAddress_ < 64) return frame(((2 * scanAddress_ + 1) << 8) | kQueryControlGear);
        phase_ = Phase::Init1;
        return frame(initialise);
    case Phase::Init1: phase_ = Phase::Init2; return frame(initialise);
    case Phase::Init2: phase_ = Phase::Rand1; return frame(kRandomise);
    case Phase::Rand1: phase_ = Phase::Rand2; return frame(kRandomise);
    case Phase::Rand2: phase_ = Phase::RandWait; return {Action::Pause, 0, 100};
    case Phase::RandWait: return searchTo(0xFFFFFF, Phase::SearchAll);
    case Phase::SetSearch: return searchTo(target_, afterSearch_);
    case Phase::SearchAll:
        if (last.kind == BusReply::None) {  // nobody left to address
            phase_ = Phase::Terminate;
            return frame(kTerminate);
        }
        lo_ = 0;
        hi_ = 0xFFFFFF;
        return narrowStep();
    case Phase::Narrow:
        // Silence means no random address up to target_; an answer or a collision means at least
        // one.
        if (last.kind == BusReply::None) lo_ = target_ + 1;
        else hi_ = target_;
        return narrowStep();
    case Phase::Confirm:
        // The gear found while narrowing no longer answers, so the search restarts over the whole
        // range.
        if (last.kind == BusReply::None) return searchTo(0xFFFFFF, Phase::SearchAll);
        if (last.kind == BusReply::Collision) {
            // Two gear drew the same random address: they draw again.
            if (++reRandomise_ > kMaxReRandomise) {
                phase_ = Phase::Terminate;
                return frame(kTerminate);
            }
            // Rand1 sends the second RANDOMISE, and the pause and the search follow as at the
            // start.
            phase_ = Phase::Rand1;
            return frame(kRandomise);
        }
        // A full run numbers the gear 0, 1, 2 in the order found. found_ and used_ change only
        // after a verified address, so an unverified one is handed out again.
        assigned_ = full_ ? (found_ < 64 ? found_ : -1) : nextFreeAddress();
        if (assigned_ < 0) {  // every short address is taken
            phase_ = Phase::Terminate;
            return frame(kTerminate);
        }
        phase_ = Phase::Program;
        return frame(0xB700 | (2 * assigned_ + 1));
    case Phase::Program: phase_ = Phase::Verify; return frame(0xB900 | (2 * assigned_ + 1));
    case Phase::Verify:
        if (last.kind != BusReply::None) {
            used_[assigned_] = true;
            gw_.setFoundCount(++found_);
            // The wait comes before WITHDRAW, which the Held phase sends on resuming.
            if (waitAfterFound()) {
                phase_ = Phase::Held;
                return {Action::Wait, 0, 0};
            }
        }
        phase_ = Phase::Withdraw;
        return frame(kWithdraw);
    case Phase::Held: phase_ = Phase::Withdraw; return frame(kWithdraw);
    // Withdrawn gear stays silent on COMPARE, so the next round finds the next lowest address.
    case Phase::Withdraw: return searchTo(0xFFFFFF, Phase::SearchAll);
    case Phase::Terminate: return {};
    }
    return {};
}

}  // namespace dalicfg::sim
