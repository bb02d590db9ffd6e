#pragma once
// The serial exchange area shared by the requesting thread, the reader thread and the
// short-lived writer threads, plus opening, closing and listing ports.
#include "platform/Event.h"
#include "platform/SerialDevice.h"

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace dalicfg::link {

inline constexpr int kSerialBufferSize = 231;

class SerialLink;

// The receive loop of an open port: collects incoming bytes into the exchange area and sets
// RxDoneEvent once the expected length is in. One per open port, running until asked to end.
class ReadThread {
public:
    ReadThread(SerialLink& link, int fd);
    ~ReadThread();
    void Execute();
    void requestTerminate();
    void join();

private:
    SerialLink& link_;
    int fd_;
    // An eventfd beside the port lets a close request end the wait at once; the 100 ms wait
    // bound stays as a fallback.
    int wakeFd_ = -1;
    std::atomic<bool> terminate_{false};
    std::thread thread_;
};

// One request write: sends txBuf[0..txLen) and sets TxDoneEvent once it has gone out.
class WriteThread {
public:
    explicit WriteThread(SerialLink& link) : link_(link) {}
    void Execute();

private:
    SerialLink& link_;
};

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
    // When the last WriteThread's request had gone out (steady clock ticks), set before
    // TxDoneEvent: the bus pause after a frame runs from there, not from when the requester woke.
    std::atomic<std::chrono::steady_clock::rep> txDoneAt{0};

    platform::SerialDevice port;
    bool isOpen() const { return port.isOpen(); }
    // The device went away under the open port (read or write error, hang-up); the port stays
    // open until the link is ended, and every exchange fails at once meanwhile.
    bool lost() const { return lost_.load(); }
    // Set by the reader or a writer when the device is gone; wakes a waiting requester.
    void markLost();
    void clearLost() { lost_.store(false); }

    // A reply that may still come for a request whose attempt failed: what it answered, how
    // long it is and until when it may arrive. Only the requesting thread, under LinkLock.
    struct OwedReply {
        std::array<std::uint8_t, 8> request{};
        std::uint64_t transaction = 0;  // the register operation whose attempt owes it
        int length = 0;  // 0: nothing owed
        std::uint32_t base = 0;  // the received count after which its bytes would land
        std::chrono::steady_clock::time_point until{};
    };
    OwedReply owed;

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
    std::unique_ptr<ReadThread> reader_;
    std::mutex writersLock_;
    std::condition_variable writersDone_;
    int activeWriters_ = 0;
    std::atomic<bool> lost_{false};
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
