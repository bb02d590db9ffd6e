#pragma once
// A deliberately small Modbus client for the simulator's tests: raw bytes over a blocking TCP
// socket or a pty, so that what is checked is what goes over the wire.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace dalicfg::testing {

std::uint16_t crc16Modbus(const QByteArray& bytes);

class TcpProbe {
public:
    TcpProbe() = default;
    ~TcpProbe();
    TcpProbe(const TcpProbe&) = delete;
    TcpProbe& operator=(const TcpProbe&) = delete;

    bool connect(quint16 port, int timeoutMs = 3000);
    void close();
    bool send(const QByteArray& bytes);
    // Bytes of one whole Modbus-TCP reply (MBAP + PDU), or nullopt on time-out / close.
    std::optional<QByteArray> reply(int timeoutMs = 2000);
    // Waits for any bytes; empty when nothing came. `closed` tells that the peer went away,
    // `reset` that it did so with RST.
    QByteArray readSome(int timeoutMs, bool* closed = nullptr, bool* reset = nullptr);

    // Function 3 / 6 at the unit; nullopt on no reply; exception code in *exception.
    std::optional<std::vector<quint16>> read(int address, int count, int unit = 1, int* exception = nullptr);
    bool write(int address, quint16 value, int unit = 1, int* exception = nullptr);
    QByteArray request(int unit, int function, int a, int b);

private:
    int fd_ = -1;
    quint16 tid_ = 0;
    QByteArray buffer_;
};

class RtuProbe {
public:
    ~RtuProbe();
    bool open(const QString& path, int baud = 115200);
    bool send(const QByteArray& bytes);
    QByteArray readFor(int expected, int timeoutMs);  // up to `expected` bytes
    std::optional<std::vector<quint16>> read(int slave, int address, int count, int* exception = nullptr);
    bool write(int slave, int address, quint16 value, int* exception = nullptr);
    static QByteArray frame(int slave, int function, int a, int b);

private:
    int fd_ = -1;
};

}  // namespace dalicfg::testing
