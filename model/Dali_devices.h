#pragma once
// DALI VEXA destination profiles (".dv"): the selection of addresses, groups and broadcast, the
// rows of the profile list, and the line of 64 digits the multi-port device reads.
#include "link/Registers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace dalicfg::model {

struct VexaSelection {
    std::uint64_t VexaAddrMask = 0;   // bit a: short address a
    std::uint64_t VexaAddedMask = 0;  // addresses added from the device list
    std::uint16_t VexaGroupMask = 0;  // bit g: group g
    bool VexaBroadcast = false;
    bool VexaDragFromList = false;

    bool empty() const { return VexaAddrMask == 0 && VexaGroupMask == 0 && !VexaBroadcast; }
};

// The fixed digit substitution of positions 0..51, shared with the VEXA device's reader:
// digit d is written as kVexaDigitMap[d]. Positions 52..63 (the CRC and the tail) are plain.
inline constexpr std::array<char, 10> kVexaDigitMap = {'7', '3', '9', '0', '5',
                                                       '1', '8', '2', '6', '4'};

// The 64 digits for a gateway with this TCP port and IPv4 address (first octet first).
QByteArray VexaCode(int port, const std::array<int, 4>& ip, const VexaSelection& sel);
// The same with the port and address from the gateway's register image (registers 15, 7, 8).
QByteArray BuildVexaCode(const link::RegisterImageArray& image, const VexaSelection& sel);

// The rows of lbDVAddrs.
QStringList VexaProfileRows(const VexaSelection& sel);
// The short address at the start of a device-list row "[A17] ...", or -1.
int VexaAddressFromRow(const QString& row);
// AddFromRow: the row's address joins the profile (and the addresses added from the list).
void VexaAddFromRow(VexaSelection& sel, const QString& row);
// bDVDelClick on a profile-list row.
void VexaDeleteRow(VexaSelection& sel, const QString& row);

}  // namespace dalicfg::model
