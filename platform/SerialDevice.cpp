/*
 * Drives a serial line through a non-blocking descriptor: open() claims the port, applySettings()
 * makes it a raw 8-bit line, and the transfer calls use poll() where they have to wait. Settings
 * are worked out on a cached copy, which is taken once after opening and replaced when a change
 * has fully succeeded. Read and write errors that mean the device has vanished set gone_. The free
 * functions at the end list the ports that can be used and word the advice for a port the user may
 * not open.
 */
#include "platform/SerialDevice.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <vector>
#include <unistd.h>

namespace dalicfg::platform {

namespace detail {
// Declared by hand because its source cannot be combined with <termios.h>; the parameter types
// must match the definition or linking fails.
bool setCustomBaud(int fd, int baud);
}

static_assert(sizeof(termios) <= 64, "termios storage too small");

namespace {

// Views the byte storage of termios_ as the real struct; the assertion above limits that struct to
// 64 bytes.
termios& tio(unsigned char* storage)
{
    return *reinterpret_cast<termios*>(storage);
}

speed_t standardSpeed(int baud)
{
    switch (baud) {
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    // 0 marks a rate without a POSIX constant, such as 14400, and sends applySettings() to
    // setCustomBaud().
    default: return 0;
    }
}

using Clock = std::chrono::steady_clock;

bool isPtySlave(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned maj = major(st.st_rdev);
    return maj >= 136 && maj <= 143;  // UNIX98 pty slaves
}

int remainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The clamp matters to poll(), where a negative time-out means waiting forever: a deadline
    // passed 30 ms ago gives 0.
    return std::max<int>(0, static_cast<int>(left.count()));
}

}  // namespace

SerialDevice::~SerialDevice()
{
    close();
}

bool SerialDevice::open(const QString& path)
{
    // The old port is let go first, so a failed open leaves the object closed rather than on the
    // previous device.
    close();
    const QByteArray p = QFile::encodeName(path);
    // O_NOCTTY keeps the port from becoming the controlling terminal; O_NONBLOCK keeps open() from
    // waiting for a carrier.
    int fd = ::open(p.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // flock holds even against root (which TIOCEXCL does not stop) and against a second open
    // within this process.
    if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    ioctl(fd, TIOCEXCL);
    fd_ = fd;
    path_ = path;
    // close() does not touch gone_, so the mark of a lost link outlasts it until the next
    // successful open.
    gone_.store(false);
    haveSettings_ = false;
    return true;
}

bool SerialDevice::readSettings()
{
    if (fd_ < 0)
        return false;
    haveSettings_ = tcgetattr(fd_, &tio(termios_)) == 0;
    return haveSettings_;
}

bool SerialDevice::applySettings(const LineSettings& s)
{
    if (fd_ < 0)
        return false;
    if (!haveSettings_ && !readSettings())
        return false;
    // Work goes on in a copy, so a refused change leaves the cached settings as they were.
    termios t = tio(termios_);
    // Raw binary: no line editing, translation, echo, signals or software flow control.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF
                   | IXANY | INPCK);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Clearing HUPCL stops the last close from dropping the modem lines; CLOCAL below makes the
    // driver ignore carrier. Stop bits other than 2 mean one.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    if (s.stopBits == 2)
        t.c_cflag |= CSTOPB;
    if (s.parity == Parity::Even)
        t.c_cflag |= PARENB;
    else if (s.parity == Parity::Odd)
        t.c_cflag |= PARENB | PARODD;
    // With both at zero read() returns at once with whatever has arrived, even nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const speed_t sp = standardSpeed(s.baud);
    if (sp != 0) {
        cfsetispeed(&t, sp);
        cfsetospeed(&t, sp);
    }
    if (tcsetattr(fd_, TCSANOW, &t) != 0) {
        // A pseudo-terminal has no line and refuses parity; what it carries is unchanged.
        if (!isPtySlave(fd_))
            return false;
        t.c_cflag &= ~(PARENB | PARODD);
        if (tcsetattr(fd_, TCSANOW, &t) != 0)
            return false;
    }
    // This has to follow tcsetattr(): setCustomBaud() reads the line's current settings and
    // replaces just the speed, while t still carries the earlier rate and would put it back.
    if (sp == 0 && !detail::setCustomBaud(fd_, s.baud))
        return false;
    // Opening a port raises DTR and RTS; both stay low, as some RS-485 adapters key their
    // transmitter on RTS. A line without modem signals (a pseudo-terminal) has none to clear.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(fd_, TIOCMBIC, &lines) != 0 && errno != ENOTTY && errno != EINVAL)
        return false;
    tio(termios_) = t;
    return true;
}

bool SerialDevice::purge(bool input, bool output)
{
    if (fd_ < 0)
        return false;
    // Without this exit the choice below would fall through to TCOFLUSH and discard output nobody
    // asked to drop.
    if (!input && !output)
        return true;
    const int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    return tcflush(fd_, which) == 0;
}

int SerialDevice::inputQueueCount() const
{
    // -1 keeps a failure apart from an empty queue, which gives 0.
    if (fd_ < 0)
        return -1;
    int n = 0;
    if (ioctl(fd_, FIONREAD, &n) != 0)
        return -1;
    return n;
}

bool SerialDevice::waitReadable(int timeoutMs) const
{
    if (fd_ < 0)
        return false;
    pollfd pfd{fd_, POLLIN, 0};
    int r;
    do {
        r = ::poll(&pfd, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    // poll() also reports hang-ups and errors that were not asked for, so a positive count alone
    // does not mean there is data.
    return r > 0 && (pfd.revents & POLLIN);
}

// Returns the bytes taken, 0 when nothing is waiting, or -1 on failure; a signal merely repeats
// the call.
long SerialDevice::read(std::uint8_t* buf, std::size_t max)
{
    if (fd_ < 0)
        return -1;
    if (max == 0)
        return 0;
    for (;;) {
        ssize_t n = ::read(fd_, buf, max);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (isGoneError(errno))
            gone_.store(true);
        return -1;
    }
}

bool SerialDevice::isGoneError(int err)
{
    return err == EIO || err == ENXIO || err == ENODEV || err == EBADF || err == EPIPE;
}

long SerialDevice::write(const std::uint8_t* buf, std::size_t len, int timeoutMs)
{
    if (fd_ < 0)
        return -1;
    // One deadline covers the whole buffer. If 3 of 4 bytes go out and the last finds no room in
    // time, the result is -1, not 3.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(fd_, buf + done, len - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (isGoneError(errno))
                gone_.store(true);
            return -1;
        }
        // Time is checked only when the driver takes nothing, so even a time-out of 0 gets one
        // attempt.
        const int left = remainingMs(deadline);
        if (left == 0)
            return -1;
        pollfd pfd{fd_, POLLOUT, 0};
        // What poll() found is not examined: the next write() either makes progress or reports the
        // error.
        if (::poll(&pfd, 1, left) < 0 && errno != EINTR)
            return -1;
    }
    return static_cast<long>(done);
}

bool SerialDevice::waitWritten(int timeoutMs)
{
    if (fd_ < 0)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The queue is looked at before the clock, so an already empty queue succeeds with a
        // time-out of 0.
        int pending = 0;
        if (ioctl(fd_, TIOCOUTQ, &pending) != 0)
            return tcdrain(fd_) == 0;
        if (pending <= 0)
            return true;
        if (remainingMs(deadline) == 0)
            return false;
        usleep(500);
    }
}

void SerialDevice::close()
{
    if (fd_ < 0)
        return;
    // Exclusive mode belongs to the terminal, not to this descriptor, so it is lifted while the
    // descriptor is still valid.
    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    path_.clear();
    haveSettings_ = false;
}

namespace {

// Whether a /dev/ttyS* device has a UART behind it, asked without opening it.
bool uartPresent(const QString& path)
{
    // The kernel keeps the UART type here as a decimal number: "4\n" is trimmed to 4 and counts as
    // present. A file that is missing or not a number counts as no UART.
    QFile type(QStringLiteral("/sys/class/tty/%1/type").arg(QFileInfo(path).fileName()));
    if (!type.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const int t = type.readAll().trimmed().toInt(&ok);
    return ok && t != PORT_UNKNOWN;
}

// Whether a device can be opened (and locked) right now; the probe leaves no trace.
bool canOpenNow(const QString& path, bool requireUart)
{
    const QByteArray p = QFile::encodeName(path);
    // A port that a SerialDevice already holds fails here or at the lock below, so it is not
    // listed.
    int fd = ::open(p.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A port the user has no rights to is still listed: opening it explains what to do.
        if (errno != EACCES && errno != EPERM)
            return false;
        return !requireUart || uartPresent(path);
    }
    bool ok = isatty(fd) && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (ok && requireUart) {
        // /dev/ttyS* exist for every possible UART; only those with hardware behind them count.
        serial_struct ss {};
        ok = ioctl(fd, TIOCGSERIAL, &ss) == 0 && ss.type != PORT_UNKNOWN;
    }
    if (ok)
        flock(fd, LOCK_UN);
    ::close(fd);
    return ok;
}

// "ttyUSB10" after "ttyUSB2": compare digit runs as numbers.
bool naturalLess(const QString& a, const QString& b)
{
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            int si = i, sj = j;
            while (i < a.size() && a[i].isDigit()) ++i;
            while (j < b.size() && b[j].isDigit()) ++j;
            const qulonglong na = a.mid(si, i - si).toULongLong();
            const qulonglong nb = b.mid(sj, j - sj).toULongLong();
            if (na != nb)
                return na < nb;
            // Equal numbers may differ in length ("01" and "1"), so from here i and j can point to
            // different positions.
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One text has ended; the shorter rest sorts first. Equal texts give false, as std::sort
    // requires.
    return a.size() - i < b.size() - j;
}

}  // namespace

QStringList enumerateSerialPorts()
{
    QStringList found;
    QDir dev(QStringLiteral("/dev"));
    // Device nodes are neither regular files nor directories to QDir, so they appear only with
    // QDir::System.
    const QStringList real = dev.entryList(
        {QStringLiteral("ttyS*"), QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
        QDir::System | QDir::Files);
    for (const QString& name : real) {
        const QString path = dev.filePath(name);
        if (canOpenNow(path, name.startsWith(QLatin1String("ttyS"))))
            found << path;
    }
    // A colon-separated list of extra devices, or of folders holding them; when the variable is
    // unset the loop does nothing.
    const QString links = qEnvironmentVariable("KES_SERIAL_LINKS");
    for (const QString& entry : links.split(':', Qt::SkipEmptyParts)) {
        QFileInfo info(entry);
        QStringList candidates;
        if (info.isDir()) {
            QDir d(entry);
            for (const QFileInfo& f : d.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
                candidates << f.filePath();
        } else {
            candidates << entry;
        }
        for (const QString& c : candidates) {
            // Paths are compared as text, so a link and the device it points to are listed as two
            // ports.
            if (!found.contains(c) && canOpenNow(c, false))
                found << c;
        }
    }
    std::sort(found.begin(), found.end(), naturalLess);
    return found;
}

QString serialPermissionMessage(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    // AT_EACCESS tests the effective user, as open() does. An empty message means that access is
    // granted or that the obstacle is not one of rights.
    if (faccessat(AT_FDCWD, p.constData(), R_OK | W_OK, AT_EACCESS) == 0 ||
        (errno != EACCES && errno != EPERM))
        return {};
    const QString head = QStringLiteral("Нет прав доступа к порту %1.").arg(path);

    struct stat st {};
    const group* gr = ::stat(p.constData(), &st) == 0 ? getgrgid(st.st_gid) : nullptr;
    const mode_t rw = S_IRGRP | S_IWGRP;
    // Joining the group helps only if it may both read and write and is not root's: mode 0660
    // passes, 0600 does not.
    if (!gr || st.st_gid == 0 || (st.st_mode & rw) != rw)
        return head + QStringLiteral("\n\rОбратитесь к администратору компьютера.");
    const QString groupName = QString::fromLocal8Bit(gr->gr_name);
    const gid_t gid = st.st_gid;

    const passwd* pw = getpwuid(geteuid());
    const QString user = pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(geteuid());
    // Right after usermod the user is in the group on paper but not in this session.
    bool member = false;
    if (pw) {
        int n = 64;
        std::vector<gid_t> groups(static_cast<std::size_t>(n));
        // When 64 entries are too few, the call fails and leaves the needed number in n, so the
        // second call has room.
        if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) {
            groups.resize(std::size_t(n));
            getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n);
        }
        // Cuts off the unused entries, whose zeros would otherwise read as membership of group 0.
        groups.resize(std::size_t(std::max(n, 0)));
        member = std::find(groups.begin(), groups.end(), gid) != groups.end();
    }
    if (member)
        return head + QStringLiteral("\n\rПользователь %1 уже входит в группу %2, но это действует "
                                     "только после нового входа в систему.\n\rВыйдите из системы и "
                                     "войдите снова.").arg(user, groupName);
    // The two-argument arg() fills the places by number, so %2 may come before %1 and appear
    // twice.
    return head + QStringLiteral("\n\rДля работы с COM-портами пользователь должен входить в группу "
                                 "%2. Добавьте его в группу командой\n\rsudo usermod -aG %2 %1\n\rи "
                                 "войдите в систему заново.").arg(user, groupName);
}

}  // namespace dalicfg::platform
