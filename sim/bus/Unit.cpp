/*
 * Handles the part of the protocol that all units share. receive takes each frame, first settles
 * whether write access survives it, then routes it to special for the broadcast special commands
 * or to the derived class's arcPower and command when the unit is addressed. Derived classes call
 * back into commonConfig and commonQuery for shared commands. The data transfer registers carry
 * operands from one frame to the next, so the order of frames matters.
 */
#include "sim/bus/Unit.h"

namespace dalicfg::sim {

namespace {

// Loading the registers, the memory writes themselves and a few addressed commands may sit between
// enabling and writing. Any other frame that concerns the unit ends write access.
bool keepsWriteEnable(const Frame& f) {
    switch (f.address) {
    case 0xA3: case 0xC3: case 0xC5: case 0xC7: case 0xC9: return true;
    default: break;
    }
    if (f.address < 0xA0 || f.address >= 0xFC) {
        if ((f.address & 1) == 0) return false;
        return f.data == 129 || f.data == 152 || f.data == 156 || f.data == 157;
    }
    return false;
}

// The form is 0AAAAAA1: 0x09 means address 4, while 0xFF fails on its top bit and is handled
// separately as "no address".
bool isShortAddressOperand(std::uint8_t d) { return (d & 0x81) == 0x01; }

}  // namespace

bool Unit::addressedBy(std::uint8_t a) const {
    if (a <= 0x7F) return shortAddress == (a >> 1);
    // Group bytes run from 0x80 to 0x9F: 0x83 shifts to 0x41, and its low four bits pick group 1.
    if (a <= 0x9F) return (groups >> ((a >> 1) & 0x0F)) & 1;
    if (a == 0xFC || a == 0xFD) return shortAddress == kNoAddress;
    if (a == 0xFE || a == 0xFF) return true;
    return false;
}

Answer Unit::receive(const Frame& f, std::mt19937& rng) {
    const std::uint8_t a = f.address;
    // Special and reserved frames concern every unit, but an addressed frame closes write access
    // only in the units it addresses. This happens before dispatch, so even a command listed in
    // ignored has this effect.
    if (!keepsWriteEnable(f) && (a >= 0xA0 && a < 0xFC ? true : addressedBy(a))) writeEnabled = false;
    if (a >= 0xA0 && a <= 0xCB) return (a & 1) ? special(f, rng) : Answer{};
    if (a >= 0xCC && a < 0xFC) return {};  // reserved address bytes
    if (!addressedBy(a)) return {};
    if ((a & 1) && ignored.test(f.data)) return {};
    if ((a & 1) == 0) return arcPower(f.data, f);
    return command(f.data, f);
}

Answer Unit::special(const Frame& f, std::mt19937& rng) {
    const std::uint8_t d = f.data;
    const bool init = initialised(f.nowMs);
    switch (f.address) {
    case 0xA1:  // TERMINATE
        initialiseUntilMs = -1;
        return {};
    case 0xA3: dtr0 = d; return {};
    case 0xA5:  // INITIALISE
        if (!f.repeated) return {};
        if (d == 0x00 || (d == 0xFF && shortAddress == kNoAddress) ||
            (isShortAddressOperand(d) && shortAddress == (d >> 1))) {
            initialiseUntilMs = f.nowMs + kInitialiseWindowMs;
            withdrawn = false;
        }
        return {};
    case 0xA7:  // RANDOMISE
        // The remainder is at most 0xFFFFFE, so a drawn address never equals the reset value
        // 0xFFFFFF.
        if (f.repeated && init) randomAddress = static_cast<std::uint32_t>(rng() % 0xFFFFFFu);
        return {};
    case 0xA9:  // COMPARE
        // Answering for every address up to searchAddress lets a controller halve the range until
        // one unit is left. A withdrawn unit stays silent, so the next lowest can be found.
        if (init && !withdrawn && randomAddress <= searchAddress) return kYes;
        return {};
    case 0xAB:  // WITHDRAW
        if (init && selected()) withdrawn = true;
        return {};
    // Each of the three frames replaces one byte and keeps the others: 0x12, 0x34 and 0x56 build
    // 0x123456.
    case 0xB1: if (init) searchAddress = (searchAddress & 0x00FFFF) | (std::uint32_t(d) << 16); return {};
    case 0xB3: if (init) searchAddress = (searchAddress & 0xFF00FF) | (std::uint32_t(d) << 8); return {};
    case 0xB5: if (init) searchAddress = (searchAddress & 0xFFFF00) | d; return {};
    case 0xB7:  // PROGRAM SHORT ADDRESS
        if (init && selected()) {
            if (d == 0xFF) shortAddress = kNoAddress;
            else if (isShortAddressOperand(d)) shortAddress = d >> 1;
        }
        return {};
    case 0xB9:  // VERIFY SHORT ADDRESS
        if (init && isShortAddressOperand(d) && shortAddress == (d >> 1)) return kYes;
        return {};
    case 0xBB:  // QUERY SHORT ADDRESS
        if (init && selected())
            return shortAddress == kNoAddress ? kMask : std::uint8_t((shortAddress << 1) | 1);
        return {};
    case 0xC3: dtr1 = d; return {};
    case 0xC5: dtr2 = d; return {};
    case 0xC7:
    case 0xC9: {  // WRITE MEMORY LOCATION (with and without answer)
        if (!writeEnabled) return {};
        bool written = false;
        // Starting at 2 keeps location 0, which sets the upper limit, from being overwritten.
        // bank1 must hold more than bank1[0] elements for the index to be valid.
        if (dtr1 == 1 && !bank1.empty() && dtr0 >= 2 && dtr0 <= bank1[0]) {
            bank1[dtr0] = d;
            written = true;
        }
        // The location advances even after a refused write, and stops at 255 instead of wrapping
        // to 0.
        if (dtr0 < 255) ++dtr0;
        if (written && f.address == 0xC7) return d;
        return {};
    }
    default:  // ENABLE DEVICE TYPE is kept by the bus; PHYSICAL SELECTION and the rest are ignored
        return {};
    }
}

Answer Unit::readMemory() {
    Answer out;
    if (dtr1 == 0) {
        if (dtr0 <= bank0[0]) out = bank0[dtr0];
    } else if (dtr1 == 1 && !bank1.empty()) {
        if (dtr0 <= bank1[0]) out = bank1[dtr0];
    }
    // A read past the last location gives no answer but still advances, so a block read keeps its
    // place.
    if (dtr0 < 255) ++dtr0;
    return out;
}

Answer Unit::commonQuery(std::uint8_t cmd, bool* handled) {
    *handled = true;
    switch (cmd) {
    case 145: return kYes;  // QUERY CONTROL GEAR
    case 150: return shortAddress == kNoAddress ? Answer{kYes} : Answer{};
    case 152: return dtr0;
    case 156: return dtr1;
    case 157: return dtr2;
    case 192: return std::uint8_t(groups & 0xFF);
    case 193: return std::uint8_t(groups >> 8);
    case 194: return std::uint8_t(randomAddress >> 16);
    case 195: return std::uint8_t(randomAddress >> 8);
    case 196: return std::uint8_t(randomAddress);
    case 197: return readMemory();
    default: *handled = false; return {};
    }
}

bool Unit::commonConfig(std::uint8_t cmd, const Frame& f) {
    if (cmd >= 96 && cmd <= 111) {
        // Command 99 sets bit 3, which is group 3. The return value is true on the first frame
        // too, so the caller does not go on to interpret it.
        if (f.repeated) groups |= std::uint16_t(1u << (cmd - 96));
        return true;
    }
    if (cmd >= 112 && cmd <= 127) {
        if (f.repeated) groups &= std::uint16_t(~(1u << (cmd - 112)));
        return true;
    }
    if (cmd == 128) {  // STORE DTR AS SHORT ADDRESS
        if (f.repeated) {
            if (dtr0 == 0xFF) shortAddress = kNoAddress;
            else if (isShortAddressOperand(dtr0)) shortAddress = dtr0 >> 1;
        }
        return true;
    }
    if (cmd == 129) {  // ENABLE WRITE MEMORY
        if (f.repeated) writeEnabled = true;
        return true;
    }
    return false;
}

}  // namespace dalicfg::sim
