/*
 * Runs one IPv4 TCP connection over a non-blocking socket, using poll for its waits. A successful
 * connect stores the descriptor that writing, polling and reading then share, and failures are
 * reduced to a few causes in lastError_. An orderly close by the peer is noticed when a receive
 * returns zero: that makes connected() false, while the descriptor stays open until disconnect().
 * Nothing here locks, so callers must not use one object from several threads at once.
 */
#include "platform/TcpClient.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dalicfg::platform {

namespace {

TcpError fromErrno(int e)
{
    switch (e) {
    case ECONNRESET:
    // Sending on a connection that is already torn down gives EPIPE, so it counts as a reset too.
    case EPIPE: return TcpError::Reset;
    case ECONNREFUSED: return TcpError::Refused;
    case ETIMEDOUT: return TcpError::TimedOut;
    default: return TcpError::Other;
    }
}

int pollOne(int fd, short events, int timeoutMs, short* revents)
{
    pollfd pfd{fd, events, 0};
    int r;
    do {
        r = ::poll(&pfd, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    *revents = pfd.revents;
    return r;
}

}  // namespace

TcpClient::~TcpClient()
{
    disconnect();
}

TcpError TcpClient::connectTo(const QString& host, std::uint16_t port, int timeoutMs,
                              const std::function<void(int ms)>& waitSlice)
{
    // Dropping any earlier connection first means fd_ is -1 on every failure path below; it is set
    // only once the new connection stands.
    disconnect();
    lastError_ = TcpError::None;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    const QByteArray h = host.toLatin1();
    // Dotted text is parsed directly; anything else goes to the resolver, and its first IPv4
    // result is taken.
    if (inet_pton(AF_INET, h.constData(), &addr.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        if (getaddrinfo(h.constData(), nullptr, &hints, &res) != 0 || !res) {
            lastError_ = TcpError::Other;
            return lastError_;
        }
        addr.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
        freeaddrinfo(res);
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastError_ = TcpError::Other;
        return lastError_;
    }
    int one = 1;
    // Turns off Nagle's algorithm, so a small block leaves at once instead of waiting for earlier
    // data to be acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // EINPROGRESS is the normal answer from a non-blocking socket: the handshake goes on, and
        // the socket turns writable when it ends, well or badly.
        if (errno != EINPROGRESS) {
            lastError_ = fromErrno(errno);
            ::close(fd);
            return lastError_;
        }
        short rev = 0;
        int r;
        if (waitSlice) {
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            for (;;) {
                // This poll does not wait; the time passes inside waitSlice, at most 10 ms per
                // call. With 25 ms left it is asked for about 10, 10 and 5. Polling before the
                // deadline test gives even a zero timeout one look at the socket.
                r = pollOne(fd, POLLOUT, 0, &rev);
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count();
                if (r != 0 || left <= 0)
                    break;
                waitSlice(static_cast<int>(std::min<long long>(left, 10)));
            }
        } else {
            r = pollOne(fd, POLLOUT, timeoutMs, &rev);
        }
        if (r == 0) {
            ::close(fd);
            lastError_ = TcpError::TimedOut;
            return lastError_;
        }
        int err = 0;
        socklen_t len = sizeof err;
        // Writable does not yet mean connected: SO_ERROR holds the outcome of the handshake, zero
        // for success or, for example, ECONNREFUSED.
        if (r < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            lastError_ = r < 0 ? TcpError::Other : fromErrno(err);
            ::close(fd);
            return lastError_;
        }
    }
    fd_ = fd;
    peerClosed_ = false;
    return TcpError::None;
}

bool TcpClient::connected() const
{
    // Reports what earlier calls have seen and does not probe the socket, so a close goes
    // unnoticed until something tries to receive.
    return fd_ >= 0 && !peerClosed_;
}

void TcpClient::disconnect()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    peerClosed_ = false;
}

bool TcpClient::write(const std::uint8_t* data, std::size_t len)
{
    if (fd_ < 0) {
        lastError_ = TcpError::Other;
        return false;
    }
    std::size_t done = 0;
    while (done < len) {
        // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE, which ends the
        // process by default.
        ssize_t n = ::send(fd_, data + done, len - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            short rev = 0;
            // The send buffer is full. The 3000 ms limit applies to each wait for room, not to the
            // whole block, and after a failure the first bytes may already have been sent.
            if (pollOne(fd_, POLLOUT, 3000, &rev) <= 0) {
                lastError_ = TcpError::TimedOut;
                return false;
            }
            continue;
        }
        lastError_ = fromErrno(errno);
        return false;
    }
    return true;
}

int TcpClient::waiting()
{
    if (fd_ < 0) {
        lastError_ = TcpError::Other;
        return -1;
    }
    int n = 0;
    if (ioctl(fd_, FIONREAD, &n) != 0) {
        lastError_ = fromErrno(errno);
        return -1;
    }
    if (n > 0)
        return n;
    // Nothing buffered: tell an idle line from one the peer reset or closed.
    std::uint8_t b;
    // Peeking leaves the byte in place for read().
    ssize_t r = ::recv(fd_, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r == 0) {
        lastError_ = TcpError::Closed;
        peerClosed_ = true;
        return -1;
    }
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        lastError_ = fromErrno(errno);
        return -1;
    }
    // A byte that arrived after the FIONREAD count is reported as 1, though more may be waiting.
    return r > 0 ? 1 : 0;
}

bool TcpClient::waitForData(int timeoutMs)
{
    if (fd_ < 0)
        return false;
    short rev = 0;
    // A hang-up or socket error also counts as ready, so the caller goes on to read and learns the
    // cause there.
    return pollOne(fd_, POLLIN, timeoutMs, &rev) > 0 && (rev & (POLLIN | POLLHUP | POLLERR));
}

long TcpClient::read(std::uint8_t* buf, std::size_t max)
{
    if (fd_ < 0) {
        lastError_ = TcpError::Other;
        return -1;
    }
    for (;;) {
        ssize_t n = ::recv(fd_, buf, max, MSG_DONTWAIT);
        // With max at 0 a zero result says nothing about the peer, so it is returned before the
        // end-of-stream test.
        if (n > 0 || max == 0)
            return n;
        if (n == 0) {
            lastError_ = TcpError::Closed;
            peerClosed_ = true;
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        lastError_ = fromErrno(errno);
        return -1;
    }
}

void TcpClient::discardWaiting()
{
    std::uint8_t buf[512];
    // Only what is waiting now (at least one read, which also tells a closed line): a peer that
    // never stops sending must not keep this loop going.
    int pending = 0;
    if (fd_ >= 0 && ioctl(fd_, FIONREAD, &pending) != 0)
        pending = 0;
    // With 700 bytes pending the loop asks for 512 and then 188, and leaves whatever arrives
    // meanwhile.
    std::size_t budget = pending > 0 ? static_cast<std::size_t>(pending) : 1;
    while (fd_ >= 0 && budget > 0) {
        ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, budget), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            lastError_ = TcpError::Closed;
            peerClosed_ = true;
        }
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            lastError_ = fromErrno(errno);
        if (n <= 0)
            break;
        budget -= static_cast<std::size_t>(n);
    }
}

}  // namespace dalicfg::platform
