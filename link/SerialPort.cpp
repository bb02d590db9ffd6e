/*
 * Carries request and reply bytes between a requester and a serial port through buffers shared in
 * SerialLink. A long-lived reader polls the port, gathers input under SerialRxLock and signals
 * RxDoneEvent when the reply is complete, while a short detached thread per request sends txBuf
 * and signals TxDoneEvent. A writer can be started early and parked at a gate until it is released
 * or called off. Ending a link follows a fixed order: the reader is joined, writers are waited
 * for, then the port is closed.
 */
#include "link/SerialPort.h"

#include "link/Lexic.h"
#include "link/Replies.h"
#include "platform/Prompts.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace dalicfg::link {

using namespace std::chrono_literals;

ReadThread::ReadThread(SerialLink& link, int fd)
    : link_(link), fd_(fd), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    thread_ = std::thread([this] { Execute(); });
}

ReadThread::~ReadThread()
{
    requestTerminate();
    join();
    // The eventfd is closed after the join; closed earlier, its number could be reused while the
    // loop still polls it.
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void ReadThread::requestTerminate()
{
    // The flag is set before the wake-up write, so a loop woken by the eventfd finds it true.
    // Without an eventfd the loop sees the flag when its 100 ms poll runs out.
    terminate_.store(true);
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(wakeFd_, &one, sizeof one);
    }
}

void ReadThread::join()
{
    if (thread_.joinable())
        thread_.join();
}

void ReadThread::Execute()
{
    SerialLink& s = link_;
    std::array<std::uint8_t, 512> chunk{};
    while (!terminate_.load()) {
        pollfd pfds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int n = ::poll(pfds, wakeFd_ >= 0 ? 2 : 1, 100);
        if (n <= 0 || terminate_.load())
            continue;
        // A hang-up can be reported together with unread bytes. Those are taken first, and the
        // loss is declared below on a pass that finds nothing to read.
        const bool hungUp = pfds[0].revents & (POLLHUP | POLLERR | POLLNVAL);
        int waiting = (pfds[0].revents & POLLIN) ? s.port.inputQueueCount() : 0;
        if (waiting <= 0) {
            // A hung-up device (a USB adapter pulled out, the far side of a pseudo-terminal
            // gone) reports a hang-up or fails the count: the link is lost. A readable port with
            // nothing to read otherwise was a passing wake-up; do not spin on it.
            if (hungUp || waiting < 0) {
                s.markLost();
                return;
            }
            std::this_thread::sleep_for(5ms);
            continue;
        }
        // Held for the whole drain and the completeness test, so rxCount and expectedLen cannot
        // change between them. With 600 bytes waiting, the reads ask for 512 and then 88.
        std::lock_guard lock(s.SerialRxLock);
        while (waiting > 0) {
            const long got = s.port.read(chunk.data(),
                                         std::min<std::size_t>(chunk.size(), waiting));
            if (got <= 0)
                break;
            waiting -= static_cast<int>(got);
            // The buffer never grows past its end: what would land beyond it is dropped.
            appendReceived(s.rxBuf, s.rxCount, chunk.data(), static_cast<std::size_t>(got));
        }
        if (replyComplete(s.rxCount, s.expectedLen))
            s.RxDoneEvent.set();
        if (s.port.deviceGone()) {
            s.markLost();
            return;
        }
    }
}

void WriterGate::set(State s)
{
    {
        std::lock_guard lk(lock);
        state = s;
    }
    changed.notify_one();
}

bool WriteThread::awaitRelease()
{
    WriterGate& g = *gate_;
    std::unique_lock lk(g.lock);
    g.changed.wait(lk, [&] { return g.state != WriterGate::Waiting; });
    return g.state == WriterGate::Send;
}

void WriteThread::Execute()
{
    SerialLink& s = link_;
    if (gate_ && !awaitRelease())
        return;
    // One 2000 ms limit for the whole write, so a writer never outlives the close's wait.
    const auto deadline = std::chrono::steady_clock::now() + 2000ms;
    // What is left of the limit, never negative: after a write of 300 ms, waitWritten gets 1700.
    const auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(0, ms.count()));
    };
    std::array<std::uint8_t, kSerialBufferSize> out;
    std::size_t len;
    bool sent = false;
    {
        std::lock_guard tx(s.SerialTxLock);
        // A length outside 1..231 is pulled to the nearer end: 0 sends one byte and 300 sends 231.
        s.txLen = std::clamp<std::int16_t>(s.txLen, 1, kSerialBufferSize);
        len = static_cast<std::size_t>(s.txLen);
        out = s.txBuf;
        sent = s.port.write(out.data(), len, left()) == static_cast<long>(len);
    }
    // A partial write counts as not sent. If the device is still there, no event is set and the
    // requester runs into its own time-out.
    if (sent && s.port.waitWritten(left())) {
        s.txDoneAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
        s.TxDoneEvent.set();
    }
    else if (s.port.deviceGone())
        s.markLost();
}

void SerialLink::markLost()
{
    // Stored before the events, so a requester woken by them already sees lost() true.
    lost_.store(true);
    // Whoever waits for this exchange learns of it now rather than at its time-out.
    RxDoneEvent.set();
    TxDoneEvent.set();
}

SerialLink::SerialLink() = default;

SerialLink::~SerialLink()
{
    stopReadThread(150);
    waitWritersDone();
    port.close();
}

bool SerialLink::readThreadRunning() const
{
    return reader_ != nullptr;
}

void SerialLink::startReadThread()
{
    if (!reader_)
        reader_ = std::make_unique<ReadThread>(*this, port.fd());
}

void SerialLink::stopReadThread(int waitMs)
{
    (void)waitMs;  // the reader wakes on the request itself, well inside any wait given
    reader_.reset();
}

void SerialLink::launchWriter(std::shared_ptr<WriterGate> gate)
{
    {
        // Counted before the thread exists, so a waitWritersDone right after the launch cannot
        // miss it.
        std::lock_guard lock(writersLock_);
        ++activeWriters_;
    }
    std::thread([this, gate = std::move(gate)]() mutable {
        WriteThread(*this, std::move(gate)).Execute();
        // Notifying under the lock keeps the waiter from returning, and the link from being
        // destroyed, before notify_all has finished.
        std::lock_guard lock(writersLock_);
        --activeWriters_;
        writersDone_.notify_all();
    }).detach();
}

void SerialLink::startWriteThread()
{
    launchWriter({});
}

void SerialLink::startWriteThreadAhead()
{
    // A writer still parked from before would lose its gate here and wait for good, so it is
    // called off first.
    cancelWriterAhead();
    aheadGate_ = std::make_shared<WriterGate>();
    launchWriter(aheadGate_);
}

bool SerialLink::releaseWriterAhead()
{
    if (!aheadGate_)
        return false;
    aheadGate_->set(WriterGate::Send);
    aheadGate_.reset();
    return true;
}

void SerialLink::cancelWriterAhead()
{
    if (!aheadGate_)
        return;
    aheadGate_->set(WriterGate::Cancelled);
    aheadGate_.reset();
}

void SerialLink::waitWritersDone()
{
    // A parked writer would otherwise hold the count above zero until the 2500 ms wait gave up.
    cancelWriterAhead();
    std::unique_lock lock(writersLock_);
    writersDone_.wait_for(lock, 2500ms, [this] { return activeWriters_ == 0; });
}

namespace {

const QString kSetupError = QStringLiteral("Ошибка настройки COM-порта (Код: 0x%1)");

bool fail(SerialLink& s, const QString& code)
{
    s.port.close();
    platform::prompts().showMessage(kSetupError.arg(code));
    return false;
}

}  // namespace

bool OpenSerialPort(Link& link, const QString& name, const platform::LineSettings& settings,
                    bool usb)
{
    SerialLink& s = link.serial();
    s.stopReadThread(150);
    s.waitWritersDone();
    s.port.close();
    if (!s.port.open(name)) {
        // Lacking the rights, the user is told which group grants them rather than a bare failure.
        const QString denied = platform::serialPermissionMessage(name);
        platform::prompts().messageBox(
            !denied.isEmpty() ? denied
                : QStringLiteral("Не удалось открыть порт! \n\rПожалуйста, проверьте настройки соединения"),
            usb ? QStringLiteral("Ошибка соединения USB") : QStringLiteral("Ошибка соединения RTU"),
            platform::Icon::Error, platform::Buttons::Ok);
        return false;
    }
    if (!s.port.readSettings())
        return fail(s, QStringLiteral("01"));
    platform::LineSettings line = settings;
    if (usb)
        line = platform::LineSettings{115200, platform::Parity::None, 1};
    // Raw mode also sets the read time-outs to none: completion is detected by the reader.
    if (!s.port.applySettings(line))
        return fail(s, QStringLiteral("02"));
    if (!s.port.purge(true, true))
        return fail(s, QStringLiteral("03"));
    s.port.purge(false, true);
    {
        std::lock_guard lock(s.SerialRxLock);
        s.rxCount = 0;
        s.expectedLen = 0;
        s.rxBuf.fill(0);
    }
    s.port.purge(true, false);
    // markLost may have left both events set; a stale one would end the first exchange's wait at
    // once. They are reset before the reader starts, since from then on it may set them.
    s.RxDoneEvent.reset();
    s.TxDoneEvent.reset();
    s.clearLost();
    s.startReadThread();
    return true;
}

void CloseSerialPort(Link& link, int waitMs)
{
    SerialLink& s = link.serial();
    s.stopReadThread(waitMs);
    s.waitWritersDone();
    s.port.close();
}

QStringList EnumerateComPorts()
{
    return platform::enumerateSerialPorts();
}

}  // namespace dalicfg::link
