/*
 * Asks the driver itself, through TCGETS2, how a serial line is set, so tests can compare that
 * with what they requested, and finds out by a trial change whether the line keeps parity.
 */
#include "tests/platform/LineReadBack.h"

#include <sys/ioctl.h>
#include <termios.h>

// The kernel's termios2 (with the actual rates); its own header cannot share a translation unit
// with <termios.h>, whose flag values it uses.
struct termios2 {
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed;
    speed_t c_ospeed;
};

namespace dalicfg::testing {

LineReadBack readLine(int fd)
{
    LineReadBack r;
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return r;
    r.ok = true;
    r.baud = static_cast<int>(t.c_ospeed);
    r.parity = !(t.c_cflag & PARENB) ? platform::Parity::None
               : (t.c_cflag & PARODD) ? platform::Parity::Odd
                                      : platform::Parity::Even;
    r.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    // CS7 and CS8 share a bit, so the whole CSIZE field is compared; other sizes give 0.
    r.dataBits = (t.c_cflag & CSIZE) == CS8 ? 8 : (t.c_cflag & CSIZE) == CS7 ? 7 : 0;
    r.raw = !(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(t.c_oflag & OPOST)
            && !(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR)) && !(t.c_cflag & CRTSCTS);
    return r;
}

bool holdsParity(int fd)
{
    termios before{};
    if (tcgetattr(fd, &before) != 0)
        return false;
    termios t = before;
    t.c_cflag |= PARENB;
    termios after{};
    // tcsetattr succeeds if even part of the request took effect, so the flag is read back.
    const bool held = tcsetattr(fd, TCSANOW, &t) == 0 && tcgetattr(fd, &after) == 0
                      && (after.c_cflag & PARENB);
    // Restores the old settings whatever the trial gave.
    tcsetattr(fd, TCSANOW, &before);
    return held;
}

}  // namespace dalicfg::testing
