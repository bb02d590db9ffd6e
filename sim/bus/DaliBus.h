#pragma once
// The simulated DALI bus: the control gear and the multi-sensors on it. It knows nothing of
// Modbus; the gateway model in front of it sends forward frames and collects what comes back.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace dalicfg::sim {

// What the master receives after a forward frame: nothing, one backward frame, or several
// devices answering at once (a garbled frame; a master treats it as "something answered").
struct BusReply {
    enum Kind { None, Answer, Collision } kind = None;
    std::uint8_t value = 0;
};

class DaliBus {
public:
    DaliBus();
    ~DaliBus();
    DaliBus(const DaliBus&) = delete;
    DaliBus& operator=(const DaliBus&) = delete;

    // Populates the bus from a scenario's "bus" object (replacing what was there). Throws
    // std::runtime_error with a message naming the bad entry.
    void load(const nlohmann::json& bus);

    // One forward frame (address byte << 8 | data byte) at nowMs, a monotonic time in ms chosen
    // by the caller, so fast timing can run on virtual time. Every device sees the frame.
    BusReply transmit(std::uint16_t frame, double nowMs);

    // Control-channel operations; false with a message on bad arguments.
    bool addDevice(const nlohmann::json& device, std::string* error);
    bool removeDevice(int shortAddress, std::string* error);  // every device on that address
    bool readdress(int from, int to, std::string* error);     // every device on `from`; to -1: none
    // Every unit on the address stops hearing one more addressed command (cmd -1: hears all
    // again). Sensor channels are units too, so this also leaves their queries unanswered.
    bool ignoreCommand(int shortAddress, int cmd, std::string* error);
    bool setReading(int shortAddress, const std::string& what, double value, std::string* error);

    nlohmann::json dump() const;  // the whole bus state, in the scenario's "bus" shape plus state
    nlohmann::json dump(double nowMs) const;  // the same with levels of running fades at nowMs
    // Logical units on the bus: one per control gear, two per multi-sensor (its two channels).
    int deviceCount() const;

    // The monitor stream's full-mode text for a forward frame, e.g. "A5 QUERY ACTUAL LEVEL".
    static std::string describeForward(std::uint16_t frame);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace dalicfg::sim
