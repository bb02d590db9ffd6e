#pragma once
// Blocking-free TCP client: connect with a time-out, connected test, write a block, waiting-byte
// count without blocking, and reads from what is waiting. A reset by the peer is recognisable.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace dalicfg::platform {

enum class TcpError { None, TimedOut, Refused, Reset, Closed, Other };

class TcpClient {
public:
    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // With waitSlice set, the connect wait is cut into short slices handed to it, so a UI
    // thread can keep painting while the gateway is dialled.
    TcpError connectTo(const QString& host, std::uint16_t port, int timeoutMs = 3000,
                       const std::function<void(int ms)>& waitSlice = {});
    bool connected() const;
    void disconnect();
    // Sends the whole block. Returns false (and sets lastError) on a socket error.
    bool write(const std::uint8_t* data, std::size_t len);
    // Bytes waiting to be read, without blocking; -1 on error (lastError tells which; Reset
    // when the peer reset the connection, Closed when it closed it). Once a close by the peer
    // has been seen, connected() is false.
    int waiting();
    // Waits up to timeoutMs for data; true when bytes are waiting.
    bool waitForData(int timeoutMs);
    // Reads up to max waiting bytes; -1 on error.
    long read(std::uint8_t* buf, std::size_t max);
    // Reads and drops everything waiting.
    void discardWaiting();
    TcpError lastError() const { return lastError_; }
    // The socket, for watching it from an event loop; -1 while not connected.
    int descriptor() const { return fd_; }

private:
    int fd_ = -1;
    bool peerClosed_ = false;  // the peer closed its end; connected() then reports false
    TcpError lastError_ = TcpError::None;
};

}  // namespace dalicfg::platform
