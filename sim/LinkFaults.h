#pragma once
// Faults injected on the Modbus replies (TCP and RTU alike) for the next N replies, so that
// tests can check how the configurator copes with a bad link.
#include <QString>

#include <deque>
#include <map>
#include <optional>

namespace dalicfg::sim {

struct LinkFault {
    enum Kind { Delay, Drop, Corrupt, Split, Reset } kind = Delay;
    int ms = 0;  // Delay: how long the reply is held back; Split: gap between the two parts
};

class LinkFaults {
public:
    // Parses "delay MS", "drop", "crc", "split [MS]", "reset".
    static bool parse(const QString& kind, const QString& arg, LinkFault* fault, QString* error);

    void add(const LinkFault& fault, int count);
    void clear() { queue_.clear(); regDrops_.clear(); }
    std::optional<LinkFault> take();  // the fault for the reply about to go out, if any
    int pending() const;

    // Requests addressed to one register that are lost on their way in: the gateway never
    // sees them and nothing answers, so a save can be made to fail in its middle.
    void addRegisterDrop(int reg, int count) { if (count > 0) regDrops_[reg] += count; }
    bool takeRegisterDrop(int reg);

private:
    struct Entry {
        LinkFault fault;
        int remaining;
    };
    std::deque<Entry> queue_;
    std::map<int, int> regDrops_;
};

const char* faultName(LinkFault::Kind kind);

}  // namespace dalicfg::sim
