/*
 * Computes the checksum bit by bit, without a table, carrying one 16-bit remainder across the
 * bytes.
 */
#include "link/Crc.h"

namespace dalicfg::link {

std::uint16_t Crc16Modbus(const std::uint8_t* data, std::size_t len)
{
    // Empty input returns this value unchanged.
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < len; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

}  // namespace dalicfg::link
