/*
 * Builds Modbus requests byte by byte, sends them over a loopback TCP socket or a serial device,
 * and takes the replies apart again. Both probes follow one path: read() and write() frame a
 * request for function 3 or 6, send it, collect the reply up to a deadline and separate data from
 * an exception. TCP replies are cut by the length in their header, with surplus bytes kept for the
 * next call; RTU replies are sized from their first bytes and, when registers are read, checked by
 * CRC. A probe has to be connected or opened first, otherwise sending fails.
 */
#include "tests/sim/ModbusProbe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace dalicfg::testing {

namespace {
using Clock = std::chrono::steady_clock;
// Milliseconds left until `end`, never below 0, because poll() takes a negative time-out as "wait
// for ever".
int remaining(Clock::time_point end) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return ms < 0 ? 0 : int(ms);
}
}  // namespace

// CRC-16 with start value 0xFFFF and the reflected polynomial 0xA001. Run over a frame that
// includes its own CRC, low byte first, it gives 0, which RtuProbe::read uses as its check.
std::uint16_t crc16Modbus(const QByteArray& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (char c : bytes) {
        // The cast keeps a signed char from being sign-extended: 0x83 would otherwise flip the
        // high byte of the CRC too.
        crc ^= quint8(c);
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

TcpProbe::~TcpProbe() { close(); }

// Drops any earlier connection first. The socket is non-blocking, so connect() normally returns
// EINPROGRESS and poll() bounds the wait to timeoutMs. Each failure after the socket is made
// closes it again.
bool TcpProbe::connect(quint16 port, int timeoutMs) {
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    int rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (rc != 0 && errno != EINPROGRESS) {
        close();
        return false;
    }
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, timeoutMs) != 1) {
        close();
        return false;
    }
    // Becoming writable only means that the attempt has ended. A refused connection wakes poll()
    // as well, and SO_ERROR tells the two apart.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
        close();
        return false;
    }
    // Small requests go out at once instead of being held back to be joined with later ones.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

// Emptying the buffer keeps half a reply from the old connection from being read as the start of
// one on the next. May be called repeatedly; the transaction counter runs on.
void TcpProbe::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
}

bool TcpProbe::send(const QByteArray& bytes) {
    if (fd_ < 0) return false;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test process. A partial write counts as failure.
    return ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

QByteArray TcpProbe::readSome(int timeoutMs, bool* closed, bool* reset) {
    if (closed) *closed = false;
    if (reset) *reset = false;
    if (fd_ < 0) {
        if (closed) *closed = true;
        return {};
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return {};
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // 0 is an orderly close by the peer and a negative value an error; both set *closed, and
    // ECONNRESET also sets *reset. A plain time-out returned earlier with both flags false.
    if (n <= 0) {
        if (reset) *reset = n < 0 && errno == ECONNRESET;
        if (closed) *closed = true;
        return {};
    }
    return QByteArray(buf, n);
}

// Collects bytes until a whole reply is there, since TCP may split or join replies. On a time-out,
// the bytes so far stay in the buffer.
std::optional<QByteArray> TcpProbe::reply(int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (buffer_.size() >= 6) {
            // Bytes 4 and 5 give the length of what follows them. A reply with one register has 5
            // (unit, function, byte count, two data bytes), so 11 bytes are cut off.
            const int len = (quint8(buffer_[4]) << 8) | quint8(buffer_[5]);
            if (buffer_.size() >= 6 + len) {
                QByteArray r = buffer_.left(6 + len);
                buffer_.remove(0, 6 + len);
                return r;
            }
        }
        bool closed = false;
        const QByteArray more = readSome(remaining(end), &closed);
        if (more.isEmpty()) return std::nullopt;
        buffer_ += more;
    }
}

// Header and body are 12 bytes, high byte first, and the length field is 6 for the bytes after it.
// Reading one register at 31 from unit 1 as the first request gives 00 01 00 00 00 06 01 03 00 1F
// 00 01. Each call uses up a transaction number.
QByteArray TcpProbe::request(int unit, int function, int a, int b) {
    ++tid_;
    QByteArray r;
    r.append(char(tid_ >> 8)).append(char(tid_ & 0xFF)).append(char(0)).append(char(0));
    r.append(char(0)).append(char(6)).append(char(unit)).append(char(function));
    r.append(char(a >> 8)).append(char(a & 0xFF)).append(char(b >> 8)).append(char(b & 0xFF));
    return r;
}

// On nullopt, *exception tells why: 0 if no usable reply came, otherwise the code sent by the
// unit. Nine bytes is the size of an exception reply, the shortest one accepted.
std::optional<std::vector<quint16>> TcpProbe::read(int address, int count, int unit, int* exception) {
    if (exception) *exception = 0;
    if (!send(request(unit, 3, address, count))) return std::nullopt;
    auto r = reply();
    if (!r || r->size() < 9) return std::nullopt;
    // An exception repeats the function code with the top bit set, 0x83 for function 3, and puts
    // its code in the next byte.
    if (quint8((*r)[7]) & 0x80) {
        if (exception) *exception = quint8((*r)[8]);
        return std::nullopt;
    }
    std::vector<quint16> values;
    // The number of values follows from the reply's size, not from `count`: 13 bytes give two
    // registers, at 9 and 11.
    for (int i = 0; 9 + 2 * i + 1 < r->size(); ++i)
        values.push_back(quint16(quint8((*r)[9 + 2 * i]) << 8 | quint8((*r)[10 + 2 * i])));
    return values;
}

bool TcpProbe::write(int address, quint16 value, int unit, int* exception) {
    if (exception) *exception = 0;
    const QByteArray req = request(unit, 6, address, value);
    if (!send(req)) return false;
    auto r = reply();
    if (!r || r->size() < 9) return false;
    if (quint8((*r)[7]) & 0x80) {
        if (exception) *exception = quint8((*r)[8]);
        return false;
    }
    // Function 6 is confirmed by an echo, so the reply must match the request in every byte,
    // transaction number included.
    return *r == req;
}

RtuProbe::~RtuProbe() {
    if (fd_ >= 0) ::close(fd_);
}

bool RtuProbe::open(const QString& path, int baud) {
    // O_NOCTTY keeps the device from becoming the test's controlling terminal; O_NONBLOCK leaves
    // all waiting to poll().
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return false;
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    // Any rate other than 19200 or 9600 ends up as 115200.
    const speed_t s = baud == 19200 ? B19200 : baud == 9600 ? B9600 : B115200;
    ::cfsetispeed(&t, s);
    ::cfsetospeed(&t, s);
    ::tcsetattr(fd_, TCSANOW, &t);
    return true;
}

bool RtuProbe::send(const QByteArray& bytes) {
    return fd_ >= 0 && ::write(fd_, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

// Returns what has arrived by the deadline, perhaps less than `expected`. Chunks are appended
// whole, so it can also be more; a request for 3 bytes may bring the entire frame.
QByteArray RtuProbe::readFor(int expected, int timeoutMs) {
    QByteArray out;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < expected) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, remaining(end)) != 1) break;
        char buf[512];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) out.append(buf, n);
    }
    return out;
}

QByteArray RtuProbe::frame(int slave, int function, int a, int b) {
    QByteArray f;
    f.append(char(slave)).append(char(function));
    f.append(char(a >> 8)).append(char(a & 0xFF)).append(char(b >> 8)).append(char(b & 0xFF));
    const std::uint16_t crc = crc16Modbus(f);
    // The CRC goes low byte first, unlike the address and value before it.
    f.append(char(crc & 0xFF)).append(char(crc >> 8));
    return f;
}

std::optional<std::vector<quint16>> RtuProbe::read(int slave, int address, int count, int* exception) {
    if (exception) *exception = 0;
    if (!send(frame(slave, 3, address, count))) return std::nullopt;
    QByteArray r = readFor(3, 2000);
    if (r.size() < 3) return std::nullopt;
    // An exception frame has 5 bytes: slave, function, code and two of CRC. A normal one adds its
    // byte count, so two registers make 5 + 4 = 9.
    const int total = (quint8(r[1]) & 0x80) ? 5 : 5 + quint8(r[2]);
    if (r.size() < total) r += readFor(total - int(r.size()), 2000);
    if (r.size() != total || crc16Modbus(r) != 0) return std::nullopt;
    if (quint8(r[1]) & 0x80) {
        if (exception) *exception = quint8(r[2]);
        return std::nullopt;
    }
    std::vector<quint16> values;
    for (int i = 0; i < quint8(r[2]) / 2; ++i)
        values.push_back(quint16(quint8(r[3 + 2 * i]) << 8 | quint8(r[4 + 2 * i])));
    return values;
}

bool RtuProbe::write(int slave, int address, quint16 value, int* exception) {
    if (exception) *exception = 0;
    const QByteArray req = frame(slave, 6, address, value);
    if (!send(req)) return false;
    // Five bytes are a whole exception frame, so an exception is recognised without waiting for
    // the 8 bytes of a normal echo to time out.
    QByteArray r = readFor(5, 2000);
    if (r.size() >= 3 && (quint8(r[1]) & 0x80)) {
        if (exception) *exception = quint8(r[2]);
        return false;
    }
    if (r.size() < 8) r += readFor(8 - int(r.size()), 2000);
    return r == req;
}

}  // namespace dalicfg::testing
