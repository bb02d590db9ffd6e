/*
 * Turns a fault's name and time into a LinkFault and hands queued faults out one per reply, in the
 * order they were added. Lost requests are counted apart, by register number, so the two kinds
 * never use up each other's counts.
 */
#include "sim/LinkFaults.h"

namespace dalicfg::sim {

const char* faultName(LinkFault::Kind kind) {
    switch (kind) {
    case LinkFault::Delay: return "delay";
    case LinkFault::Drop: return "drop";
    case LinkFault::Corrupt: return "crc";
    case LinkFault::Split: return "split";
    case LinkFault::Reset: return "reset";
    }
    return "?";
}

bool LinkFaults::parse(const QString& kind, const QString& arg, LinkFault* fault, QString* error) {
    const QString k = kind.toLower();
    bool ok = true;
    // -1 stands for no time given: delay refuses it, while split falls back to a gap of 20 ms.
    const int ms = arg.isEmpty() ? -1 : arg.toInt(&ok);
    if (!ok || ms > 60000) {
        *error = "bad time in ms: " + arg;
        return false;
    }
    if (k == "delay") {
        if (ms < 0) {
            *error = "delay needs a time in ms";
            return false;
        }
        *fault = {LinkFault::Delay, ms};
    } else if (k == "drop") {
        *fault = {LinkFault::Drop, 0};
    } else if (k == "crc" || k == "corrupt") {
        *fault = {LinkFault::Corrupt, 0};
    } else if (k == "split") {
        *fault = {LinkFault::Split, ms < 0 ? 20 : ms};
    } else if (k == "reset") {
        *fault = {LinkFault::Reset, 0};
    } else {
        *error = "unknown link fault: " + kind;
        return false;
    }
    return true;
}

void LinkFaults::add(const LinkFault& fault, int count) {
    if (count > 0) queue_.push_back({fault, count});
}

std::optional<LinkFault> LinkFaults::take() {
    if (queue_.empty()) return std::nullopt;
    LinkFault f = queue_.front().fault;
    // An entry added with count 3 serves three calls and leaves on the third. add() refuses counts
    // below 1, so the front entry always has a use left.
    if (--queue_.front().remaining <= 0) queue_.pop_front();
    return f;
}

bool LinkFaults::takeRegisterDrop(int reg) {
    const auto it = regDrops_.find(reg);
    if (it == regDrops_.end()) return false;
    // Erased at zero, so that finding a register here always means a drop is still due.
    if (--it->second <= 0) regDrops_.erase(it);
    return true;
}

int LinkFaults::pending() const {
    int n = 0;
    for (const Entry& e : queue_) n += e.remaining;
    return n;
}

}  // namespace dalicfg::sim
