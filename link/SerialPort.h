#pragma once
// The serial exchange area shared by the requesting thread, the reader thread and the
// short-lived writer threads, plus opening, closing and listing ports.
#include "platform/Event.h"
#include "platform/SerialDevice.h"

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace dalicfg::link {

inline constexpr int kSerialBufferSize = 231;

class SerialLink {
public:
    SerialLink();
    ~SerialLink();

    // Exchange area. rxBuf, rxCount and expectedLen only under SerialRxLock.
    std::array<std::uint8_t, kSerialBufferSize> txBuf{};
    std::int16_t txLen = 0;
    std::array<std::uint8_t, kSerialBufferSize> rxBuf{};
    std::uint32_t rxCount = 0;
    std::int16_t expectedLen = 0;
    std::mutex SerialRxLock;
    std::mutex SerialTxLock;
    platform::AutoResetEvent TxDoneEvent;
    platform::AutoResetEvent RxDoneEvent;

    platform::SerialDevice port;
    bool isOpen() const { return port.isOpen(); }

    // Starts the reader loop (ReadThread); it runs until stopReadThread.
    void startReadThread();
    // Asks the reader to end and waits up to waitMs for it.
    void stopReadThread(int waitMs);
    // Starts one detached WriteThread sending txBuf[0..txLen) and setting TxDoneEvent when sent.
    void startWriteThread();
    // Waits (up to the writer's own 2000 ms limit) until no WriteThread is running, so the port
    // can be closed under none.
    void waitWritersDone();
    bool readThreadRunning() const;

private:
    struct Reader;
    std::unique_ptr<Reader> reader_;
    std::mutex writersLock_;
    std::condition_variable writersDone_;
    int activeWriters_ = 0;
};

class Link;

// Opens and configures a port, then starts the reader. Failures are reported with the boxes
// of the serial set-up ("Ошибка соединения RTU" / "... USB" caption on open) and return false.
bool OpenSerialPort(Link& link, const QString& name, const platform::LineSettings& settings,
                    bool usb);
// Stops the reader (waiting waitMs) and closes the port.
void CloseSerialPort(Link& link, int waitMs = 150);
// Names of the ports that can be opened now, in ascending order.
QStringList EnumerateComPorts();

}  // namespace dalicfg::link
