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

// What a WriteThread started ahead of its request waits on: the requester lets it send, or
// calls it off.
struct WriterGate {
    enum State { Waiting, Send, Cancelled };
    std::mutex lock;
    std::condition_variable changed;
    State state = Waiting;  // under lock
    void set(State s);
};

// One request write: sends txBuf[0..txLen) and sets TxDoneEvent once it has gone out. With a
// gate it first waits to be let go, and sends nothing when called off.
class WriteThread {
public:
    explicit WriteThread(SerialLink& link, std::shared_ptr<WriterGate> gate = {})
        : link_(link), gate_(std::move(gate)) {}
    void Execute();

private:
    bool awaitRelease();
    SerialLink& link_;
    std::shared_ptr<WriterGate> gate_;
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
        int replies = 0;  // how many replies of that length may still come
        std::uint32_t base = 0;  // the received count after which their bytes would land
        std::chrono::steady_clock::time_point until{};
    };
    OwedReply owed;

    // Starts the reader loop (ReadThread); it runs until stopReadThread.
    void startReadThread();
    // Asks the reader to end and waits up to waitMs for it.
    void stopReadThread(int waitMs);
    // Starts one detached WriteThread sending txBuf[0..txLen) and setting TxDoneEvent when sent.
    void startWriteThread();
    // Starts the next request's WriteThread before the bus pause that comes first, to be let go
    // by releaseWriterAhead once the pause is over: starting a thread after a pause, on a
    // processor that idled through it, costs about as much as the rest of the exchange.
    void startWriteThreadAhead();
    // Lets the writer started ahead send what txBuf holds now; false if none is waiting.
    bool releaseWriterAhead();
    // Calls off a writer started ahead and not let go: it ends without sending.
    void cancelWriterAhead();
    // Waits (up to the writer's own 2000 ms limit) until no WriteThread is running, so the port
    // can be closed under none. A writer started ahead is called off first.
    void waitWritersDone();
    bool readThreadRunning() const;

private:
    std::unique_ptr<ReadThread> reader_;
    std::mutex writersLock_;
    std::condition_variable writersDone_;
    int activeWriters_ = 0;
    std::shared_ptr<WriterGate> aheadGate_;  // only the requesting thread
    void launchWriter(std::shared_ptr<WriterGate> gate);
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
