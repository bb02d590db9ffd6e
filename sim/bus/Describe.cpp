// The monitor's full-mode text of a forward frame: the address part, then the command.
#include "sim/bus/DaliBus.h"

#include <cstdio>

namespace dalicfg::sim {

namespace {

std::string hex(std::uint8_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

// Pads to two digits so that short addresses (0 to 63) and groups (0 to 15) line up: 5 becomes
// "05".
std::string two(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// Names the data byte of a frame whose address byte has bit 0 set. Single numbers come from the
// table and the switch, numbered families from range checks that subtract the family's base: 179
// gives 179 - 176, so "QUERY SCENE LEVEL 3".
std::string commandName(std::uint8_t c) {
    static const char* const low[] = {"OFF", "UP", "DOWN", "STEP UP", "STEP DOWN", "RECALL MAX LEVEL",
                                      "RECALL MIN LEVEL", "STEP DOWN AND OFF", "ON AND STEP UP",
                                      "ENABLE DAPC SEQUENCE"};
    // The bound keeps the index inside the ten entries of the table. Numbers 10 to 15 match
    // nothing further down either and end as "COMMAND 10" to "COMMAND 15".
    if (c <= 9) return low[c];
    if (c >= 16 && c <= 31) return "GO TO SCENE " + std::to_string(c - 16);
    switch (c) {
    case 32: return "RESET";
    case 33: return "STORE ACTUAL LEVEL IN DTR0";
    case 42: return "STORE DTR AS MAX LEVEL";
    case 43: return "STORE DTR AS MIN LEVEL";
    case 44: return "STORE DTR AS SYSTEM FAILURE LEVEL";
    case 45: return "STORE DTR AS POWER ON LEVEL";
    case 46: return "STORE DTR AS FADE TIME";
    case 47: return "STORE DTR AS FADE RATE";
    case 128: return "STORE DTR AS SHORT ADDRESS";
    case 129: return "ENABLE WRITE MEMORY";
    case 144: return "QUERY STATUS";
    case 145: return "QUERY CONTROL GEAR";
    case 146: return "QUERY LAMP FAILURE";
    case 147: return "QUERY LAMP POWER ON";
    case 148: return "QUERY LIMIT ERROR";
    case 149: return "QUERY RESET STATE";
    case 150: return "QUERY MISSING SHORT ADDRESS";
    case 151: return "QUERY VERSION NUMBER";
    case 152: return "QUERY CONTENT DTR0";
    case 153: return "QUERY DEVICE TYPE";
    case 154: return "QUERY PHYSICAL MINIMUM LEVEL";
    case 155: return "QUERY POWER FAILURE";
    case 156: return "QUERY CONTENT DTR1";
    case 157: return "QUERY CONTENT DTR2";
    case 160: return "QUERY ACTUAL LEVEL";
    case 161: return "QUERY MAX LEVEL";
    case 162: return "QUERY MIN LEVEL";
    case 163: return "QUERY POWER ON LEVEL";
    case 164: return "QUERY SYSTEM FAILURE LEVEL";
    case 165: return "QUERY FADE TIME/FADE RATE";
    case 192: return "QUERY GROUPS 0-7";
    case 193: return "QUERY GROUPS 8-15";
    case 194: return "QUERY RANDOM ADDRESS H";
    case 195: return "QUERY RANDOM ADDRESS M";
    case 196: return "QUERY RANDOM ADDRESS L";
    case 197: return "READ MEMORY LOCATION";
    case 238: return "QUERY DIMMING CURVE";
    case 255: return "QUERY EXTENDED VERSION NUMBER";
    default: break;
    }
    if (c >= 64 && c <= 79) return "STORE DTR AS SCENE " + std::to_string(c - 64);
    if (c >= 80 && c <= 95) return "REMOVE FROM SCENE " + std::to_string(c - 80);
    if (c >= 96 && c <= 111) return "ADD TO GROUP " + std::to_string(c - 96);
    if (c >= 112 && c <= 127) return "REMOVE FROM GROUP " + std::to_string(c - 112);
    if (c >= 176 && c <= 191) return "QUERY SCENE LEVEL " + std::to_string(c - 176);
    // Has to come after the switch, which has already given 238 and 255 their own names. What the
    // other numbers mean depends on the device type enabled by an earlier frame; this function
    // sees one frame only, so it prints the number.
    if (c >= 224) return "EXTENDED COMMAND " + std::to_string(c);
    return "COMMAND " + std::to_string(c);
}

}  // namespace

// Tries the special commands first, then builds target and command from the two bytes. For 0x0BA0
// the address byte 0x0B is short address 5 with bit 0 set and the data byte is 160, which gives
// "A05 QUERY ACTUAL LEVEL".
std::string DaliBus::describeForward(std::uint16_t frame) {
    const std::uint8_t a = std::uint8_t(frame >> 8);
    const std::uint8_t d = std::uint8_t(frame & 0xFF);
    // Special commands use the odd address bytes of this range. An even one such as 0xA4 falls
    // through and ends as RESERVED, since no target below covers it.
    if (a >= 0xA0 && a <= 0xCB && (a & 1)) {
        switch (a) {
        case 0xA1: return "TERMINATE";
        case 0xA3: return "DTR0 " + std::to_string(d);
        case 0xA5: return "INITIALISE " + hex(d);
        case 0xA7: return "RANDOMISE";
        case 0xA9: return "COMPARE";
        case 0xAB: return "WITHDRAW";
        case 0xB1: return "SEARCHADDRH " + hex(d);
        case 0xB3: return "SEARCHADDRM " + hex(d);
        case 0xB5: return "SEARCHADDRL " + hex(d);
        case 0xB7: return "PROGRAM SHORT ADDRESS " + hex(d);
        case 0xB9: return "VERIFY SHORT ADDRESS " + hex(d);
        case 0xBB: return "QUERY SHORT ADDRESS";
        case 0xBD: return "PHYSICAL SELECTION";
        case 0xC1: return "ENABLE DEVICE TYPE " + std::to_string(d);
        case 0xC3: return "DTR1 " + std::to_string(d);
        case 0xC5: return "DTR2 " + std::to_string(d);
        case 0xC7: return "WRITE MEMORY LOCATION " + hex(d);
        case 0xC9: return "WRITE MEMORY LOCATION NO REPLY " + hex(d);
        default: return "SPECIAL " + hex(a) + " " + hex(d);
        }
    }
    std::string target;
    // Bit 0 is not part of the address, hence the shift. For groups the mask also drops the marker
    // bit: 0x87 >> 1 is 0x43, and its low four bits give "G03".
    if (a <= 0x7F) target = "A" + two(a >> 1);
    else if (a <= 0x9F) target = "G" + two((a >> 1) & 0x0F);
    else if (a == 0xFC || a == 0xFD) target = "BCU";
    else if (a == 0xFE || a == 0xFF) target = "BC";
    else return "RESERVED " + hex(a) + " " + hex(d);
    // With bit 0 clear the data byte is a level, not a command number: 0x0A80 reads "A05 DAPC
    // 128".
    if ((a & 1) == 0) return target + " DAPC " + (d == 0xFF ? std::string("MASK") : std::to_string(d));
    return target + " " + commandName(d);
}

}  // namespace dalicfg::sim
