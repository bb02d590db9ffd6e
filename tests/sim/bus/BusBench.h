#pragma once
// A master on the simulated bus: frames go out 30 ms apart on virtual time, as through the
// gateway's mailbox.
#include "sim/bus/DaliBus.h"

#include <nlohmann/json.hpp>

namespace dalicfg::testing {

constexpr int kNone = -1;       // no backward frame
constexpr int kCollision = -2;  // several devices answered

struct BusBench {
    sim::DaliBus bus;
    double t = 1000;

    explicit BusBench(const nlohmann::json& scenario) { bus.load(scenario); }

    int send(int frame, double gapMs = 30) {
        t += gapMs;
        const sim::BusReply r = bus.transmit(static_cast<std::uint16_t>(frame), t);
        if (r.kind == sim::BusReply::Answer) return r.value;
        return r.kind == sim::BusReply::Collision ? kCollision : kNone;
    }
    void twice(int frame) {
        send(frame);
        send(frame);
    }
    int query(int addr, int cmd) { return send(((2 * addr + 1) << 8) | cmd); }
    void command(int addr, int cmd) { send(((2 * addr + 1) << 8) | cmd); }
    void config(int addr, int cmd) { twice(((2 * addr + 1) << 8) | cmd); }
    void configValue(int addr, int cmd, int value) {
        send(0xA300 | value);
        config(addr, cmd);
    }
    void arc(int addr, int level) { send(((2 * addr) << 8) | level); }
    int readMemory(int addr, int bank, int offset) {
        send(0xC300 | bank);
        send(0xA300 | offset);
        return query(addr, 197);
    }
};

}  // namespace dalicfg::testing
