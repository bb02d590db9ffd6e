#pragma once
#include <cstddef>
#include <cstdint>

namespace dalicfg::link {

// CRC-16/MODBUS: reflected polynomial 0xA001, initial 0xFFFF, no final XOR. The low byte goes
// first on the wire; over a whole frame including its CRC the result is 0.
std::uint16_t Crc16Modbus(const std::uint8_t* data, std::size_t len);

}  // namespace dalicfg::link
