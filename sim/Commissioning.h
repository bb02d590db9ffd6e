#pragma once
// Network commissioning as the gateway runs it on register 30: the random-address search on the
// simulated bus, one forward frame at a time, driven by timers so that the Modbus servers keep
// answering meanwhile.
#include "sim/bus/DaliBus.h"

#include <QObject>

#include <array>
#include <cstdint>

namespace dalicfg::sim {

class Gateway;

class Commissioning : public QObject {
    Q_OBJECT
public:
    explicit Commissioning(Gateway& gateway);

    void start(bool full);  // 1 = full, 2 = extension; a running search starts over
    void stop();            // by the user: state 3
    void abort();           // restart of the device: idle, nothing sent
    bool running() const { return phase_ != Phase::Idle; }

    // Test controls: hold the search once `count` devices are found (-1: never) until
    // release(); pause `ms` of real time after each device found (0: none).
    void holdAfter(int count);
    void release();
    void setPace(int ms) { paceMs_ = ms; }
    bool held() const { return held_; }

private:
    enum class Phase {
        Idle, Begin, DeleteDtr, Delete1, Delete2, Scan, Init1, Init2, Rand1, Rand2, RandWait,
        SetSearch, SearchAll, Narrow, Confirm, Program, Verify, Held, Withdraw, Terminate, Finished
    };
    struct Action {
        enum Kind { Frame, Pause, Wait, Done } kind = Done;
        std::uint16_t frame = 0;
        double ms = 0;
    };

    Action next(const BusReply& last);
    Action searchTo(std::uint32_t address, Phase after);
    Action narrowStep();
    void pump();
    void step(const BusReply& last);
    void send(std::uint16_t frame);
    void finish(quint16 state);
    // After a device is found: true when the search waits (hold or pace) and resumes itself.
    bool waitAfterFound();
    void resume();
    int nextFreeAddress() const;

    Gateway& gw_;
    Phase phase_ = Phase::Idle;
    bool full_ = true;
    int generation_ = 0;
    int scanAddress_ = 0;
    quint16 endState_ = 0;
    std::uint32_t lo_ = 0, hi_ = 0, target_ = 0;
    std::array<int, 3> searchBytes_{-1, -1, -1};  // what SEARCHADDRH/M/L last set
    Phase afterSearch_ = Phase::Idle;
    std::array<bool, 64> used_{};
    int assigned_ = -1;
    int found_ = 0;
    int reRandomise_ = 0;
    BusReply last_;
    int holdAfter_ = -1;
    bool held_ = false;
    int paceMs_ = 0;
};

}  // namespace dalicfg::sim
