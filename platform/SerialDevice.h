#pragma once
// A serial line as a plain file descriptor (termios). Both programs' reader threads poll it.
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace dalicfg::platform {

enum class Parity { None, Even, Odd };

struct LineSettings {
    int baud = 19200;
    Parity parity = Parity::None;
    int stopBits = 1;  // 1 or 2; always 8 data bits, raw, no flow control
};

class SerialDevice {
public:
    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens the device for exclusive use (flock + TIOCEXCL), non-blocking, raw. False on failure.
    bool open(const QString& path);
    bool isOpen() const { return fd_ >= 0; }
    // Each step reports success, so callers can map failures to their own messages.
    bool readSettings();                       // the device's current termios
    // Changes only what LineSettings covers, and clears DTR and RTS.
    bool applySettings(const LineSettings& s);
    bool purge(bool input, bool output);
    int inputQueueCount() const;                // bytes waiting (FIONREAD); -1 on error
    // Waits up to timeoutMs for bytes to arrive; true when some are waiting.
    bool waitReadable(int timeoutMs) const;
    long read(std::uint8_t* buf, std::size_t max);         // what is there, non-blocking; -1 on error
    // Writes all, waiting for room up to timeoutMs; the count written, or -1 on error.
    long write(const std::uint8_t* buf, std::size_t len, int timeoutMs = 2000);
    bool waitWritten(int timeoutMs);            // tcdrain with a deadline
    void close();
    int fd() const { return fd_; }
    // The device's name as it was opened; empty while closed.
    QString path() const { return path_; }
    // Whether a read or write failed because the device is no longer there (a USB adapter
    // pulled out, the far side of a pseudo-terminal closed): a hang-up, not a passing error.
    bool deviceGone() const { return gone_.load(); }
    // Errors that mean the device went away.
    static bool isGoneError(int err);

private:
    int fd_ = -1;
    QString path_;
    std::atomic<bool> gone_{false};
    bool haveSettings_ = false;
    alignas(8) unsigned char termios_[64] = {};
};

// Names of the serial devices that can be opened now, sorted: /dev/ttyS*, /dev/ttyUSB*,
// /dev/ttyACM*, and pseudo-terminal links named in $KES_SERIAL_LINKS (colon-separated paths or
// directories whose entries are links) made for the simulator.
// Ports the user has no rights to are listed too, so they are not silently missing.
QStringList enumerateSerialPorts();

// When the user may not open the device at `path`: a message in Russian saying so and, when the
// device's group grants access (dialout on Debian), naming that group and the command that adds
// the user to it. Empty when the user has the rights and the failure lies elsewhere.
QString serialPermissionMessage(const QString& path);

}  // namespace dalicfg::platform
