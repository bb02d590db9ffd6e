#pragma once
// One logical DALI unit: a short address with the state every IEC 62386-102 device shares
// (data transfer registers, groups, random address, initialisation window, memory banks).
// Control gear and the two channels of a multi-sensor derive from it and give the addressed
// commands their meaning.
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace dalicfg::sim {

using Answer = std::optional<std::uint8_t>;

inline constexpr std::uint8_t kYes = 0xFF;
inline constexpr std::uint8_t kMask = 0xFF;
inline constexpr int kNoAddress = 255;
inline constexpr std::uint32_t kResetRandom = 0xFFFFFF;
inline constexpr double kInitialiseWindowMs = 15.0 * 60.0 * 1000.0;

// One forward frame as every unit sees it, after the bus has applied the repeat rule.
struct Frame {
    std::uint8_t address = 0;
    std::uint8_t data = 0;
    bool repeated = false;   // the identical frame came just before, within 100 ms: a config pair
    int enabledType = -1;    // ENABLE DEVICE TYPE in force for this command, -1 for none
    double nowMs = 0;
};

class Unit {
public:
    virtual ~Unit() = default;

    // Every frame reaches every unit; the unit decides whether it is addressed.
    Answer receive(const Frame& f, std::mt19937& rng);

    bool initialised(double nowMs) const { return nowMs < initialiseUntilMs; }
    bool selected() const { return randomAddress == searchAddress; }

    int shortAddress = kNoAddress;
    std::uint16_t groups = 0;
    std::uint8_t dtr0 = 0, dtr1 = 0, dtr2 = 0;
    std::uint32_t randomAddress = kResetRandom;
    std::uint32_t searchAddress = kResetRandom;
    double initialiseUntilMs = -1;
    bool withdrawn = false;
    bool writeEnabled = false;
    std::bitset<256> ignored;  // test control: addressed commands (S = 1) this unit does not hear
    std::array<std::uint8_t, 256> bank0{};  // bank0[0] is the last readable location
    std::vector<std::uint8_t> bank1;        // empty: no bank 1; else bank1[0] = last location

protected:
    // Addressed frames, S = 0 (direct arc power) and S = 1 (commands and queries).
    virtual Answer arcPower(std::uint8_t level, const Frame& f) = 0;
    virtual Answer command(std::uint8_t cmd, const Frame& f) = 0;

    // Answers shared by every kind of unit (DTRs, groups, random address, memory), or nullopt
    // with handled = false when the command is not one of them.
    Answer commonQuery(std::uint8_t cmd, bool* handled);
    // Commands shared by every kind of unit (groups, short address, write enable), applied on
    // the repeated frame only. Returns true when the command was one of them.
    bool commonConfig(std::uint8_t cmd, const Frame& f);

    Answer readMemory();
    void resetAddressing() { randomAddress = kResetRandom; searchAddress = kResetRandom; }

private:
    bool addressedBy(std::uint8_t addressByte) const;
    Answer special(const Frame& f, std::mt19937& rng);
};

}  // namespace dalicfg::sim
