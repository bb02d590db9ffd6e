#pragma once
// Reads a serial line's settings back from the driver, independently of SerialDevice.
#include "platform/SerialDevice.h"

namespace dalicfg::testing {

struct LineReadBack {
    bool ok = false;
    int baud = 0;  // the rate the driver holds, also for rates outside the POSIX table
    platform::Parity parity = platform::Parity::None;
    int stopBits = 0;
    int dataBits = 0;
    bool raw = false;  // no canonical mode, echo, signals, output processing or flow control
};

LineReadBack readLine(int fd);
// Whether the line holds a parity setting at all: a pseudo-terminal's driver drops it.
bool holdsParity(int fd);

}  // namespace dalicfg::testing
