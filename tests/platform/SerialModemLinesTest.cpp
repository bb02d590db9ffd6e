// DTR and RTS after a port is opened and set up. A pseudo-terminal has no modem signals, so this
// executable gives its terminals the signals of a UART: the process's ioctl() answers the modem
// requests from a table in which a freshly opened line has DTR and RTS raised, as a UART driver
// raises them on open. Every other request goes to the system.
#include "platform/SerialDevice.h"
#include "tests/fixtures/modbus/PtyPair.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

std::mutex g_lock;
std::map<int, int> g_lines;  // fd -> modem signals of an emulated line

int& linesOf(int fd)
{
    auto it = g_lines.find(fd);
    if (it == g_lines.end())
        it = g_lines.emplace(fd, TIOCM_DTR | TIOCM_RTS).first;
    return it->second;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    const bool modem = request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS
                       || request == TIOCMBIC;
    if (modem && isatty(fd)) {
        std::lock_guard lock(g_lock);
        int& lines = linesOf(fd);
        int* bits = static_cast<int*>(arg);
        switch (request) {
        case TIOCMGET: *bits = lines; break;
        case TIOCMSET: lines = *bits; break;
        case TIOCMBIS: lines |= *bits; break;
        case TIOCMBIC: lines &= ~*bits; break;
        default: break;
        }
        return 0;
    }
    using Real = int (*)(int, unsigned long, ...);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, arg);
}

namespace {

using namespace dalicfg::platform;
namespace kt = dalicfg::testing;

TEST(SerialModemLines, DtrAndRtsAreLowAfterSetUp)
{
    kt::PtyPair pty;
    QString why;
    if (!pty.start(&why)) {
        if (kt::PtyPair::mayskip())
            GTEST_SKIP() << why.toStdString();
        FAIL() << why.toStdString();
    }
    for (const LineSettings& l : {LineSettings{19200, Parity::Even, 1},
                                  LineSettings{115200, Parity::None, 1}}) {
        SerialDevice d;
        ASSERT_TRUE(d.open(pty.a()));
        {
            std::lock_guard lock(g_lock);
            g_lines.erase(d.fd());  // a new line: raised, as the driver leaves it on open
        }
        int lines = 0;
        ASSERT_EQ(ioctl(d.fd(), TIOCMGET, &lines), 0);
        ASSERT_EQ(lines & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);
        ASSERT_TRUE(d.readSettings());
        ASSERT_TRUE(d.applySettings(l)) << l.baud;
        ASSERT_EQ(ioctl(d.fd(), TIOCMGET, &lines), 0);
        EXPECT_EQ(lines & TIOCM_DTR, 0) << l.baud;
        EXPECT_EQ(lines & TIOCM_RTS, 0) << l.baud;
    }
}

}  // namespace
