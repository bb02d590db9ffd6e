#include "link/Lexic.h"

#include "link/Crc.h"
#include "link/Replies.h"
#include "platform/Prompts.h"
#include "platform/StatusSink.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace dalicfg::link {

namespace {

constexpr int kMaxSlaveId = 63;
constexpr int kEchoPolls = 500;
constexpr int kImagePolls = 500;
constexpr int kTcpImageReply = kTcpImageReplyLen;
constexpr int kRtuWriteReply = kRtuWriteReplyLen;
constexpr int kRtuReadReply = kRtuReadReplyLen;
constexpr int kRtuImageReply = kRtuImageReplyLen;
constexpr int kDaliPauseMs = 25;      // the gateway needs it to send a frame / collect an answer
// Failed transactions in a row, each after all its attempts, with nothing at all heard from the
// gateway, after which the link counts as lost.
constexpr int kSilentTransactionsForLoss = 3;
// How many reply time-outs after its request a reply of a failed serial attempt is still waited
// for before another request goes out.
constexpr int kOwedReplyWait = 4;

void statusError(const QString& text)
{
    platform::ShowStatus(text, platform::kStatusError, true);
}

void invalidSlaveId()
{
    platform::prompts().showMessage(QStringLiteral("Недопустимый SlaveID"));
}

// Whole milliseconds from now until a time, rounded up: a wait of that many ends at it or after.
int msUntil(std::chrono::steady_clock::time_point until)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

Link::Link() = default;

Link::~Link()
{
    CloseSerialPort(*this, 150);
    tcp_.disconnect();
}

std::array<std::uint8_t, 12> Link::BuildTcpRequest(std::uint16_t transactionId, std::uint8_t unit,
                                                   std::uint8_t function, std::uint8_t reg,
                                                   std::uint16_t value)
{
    return {static_cast<std::uint8_t>(transactionId >> 8),
            static_cast<std::uint8_t>(transactionId & 0xFF),
            0, 0, 0, 6, unit, function, 0, reg,
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)};
}

std::array<std::uint8_t, 8> Link::BuildRtuRequest(std::uint8_t slave, std::uint8_t function,
                                                  std::uint8_t reg, std::uint16_t value)
{
    std::array<std::uint8_t, 8> f{slave, function, 0, reg,
                                  static_cast<std::uint8_t>(value >> 8),
                                  static_cast<std::uint8_t>(value & 0xFF), 0, 0};
    const std::uint16_t crc = Crc16Modbus(f.data(), 6);
    f[6] = static_cast<std::uint8_t>(crc & 0xFF);
    f[7] = static_cast<std::uint8_t>(crc >> 8);
    return f;
}

// ---- helpers -------------------------------------------------------------------------------

void Link::pause(int ms)
{
    if (ms <= 0)
        return;
    if (sleep && !sleepUntil)
        sleep(ms);
    else
        pauseSince(Clock::now(), ms);
}

void Link::busPause(Clock::time_point from)
{
    ++busPauses;
    pauseSince(from, kDaliPauseMs);
}

void Link::pauseSince(Clock::time_point from, int ms)
{
    if (ms <= 0)
        return;
    const Clock::time_point deadline = from + std::chrono::milliseconds(ms);
    if (sleepUntil)
        sleepUntil(deadline);
    else if (sleep)
        sleep(ms);  // a wait counted in whole ms from now: longer, never shorter
    else
        platform::sleepUntil(deadline);
}

void Link::pollTcp(int ms)
{
    if (!pollThroughSleep())
        tcp_.waitForData(ms);
    else if (sleepUntilReadable && tcp_.descriptor() >= 0)
        sleepUntilReadable(ms, tcp_.descriptor());
    else
        sleep(ms);
}

bool Link::waitEvent(platform::AutoResetEvent& ev, int ms)
{
    if (!pollThroughSleep())
        return ev.wait(std::chrono::milliseconds(ms));
    // A UI sleep keeps the window painting. Where it can watch the event's descriptor the wait
    // ends the moment the event is set; otherwise it looks in 1 ms steps.
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (ev.wait(std::chrono::milliseconds(0)))
            return true;
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        if (sleepUntilReadable && ev.notifyFd() >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            sleepUntilReadable(static_cast<int>(left.count()), ev.notifyFd());
        } else {
            sleep(1);
        }
    }
}

std::uint16_t Link::nextTransactionId()
{
    const auto id = static_cast<std::uint16_t>(transactionCounter_);
    ++transactionCounter_;
    if (transactionCounter_ > 65535)
        transactionCounter_ = 0;
    return id;
}

void Link::blink()
{
    if (BlinkTransmitIndicator)
        BlinkTransmitIndicator();
}

int Link::serialSlave() const
{
    return LinkState.load() == kUsb ? 1 : serialSlaveId;
}

QString Link::serialSuffix(int state)
{
    return state == kUsb ? QStringLiteral(" [USB]") : QStringLiteral(" [RTU]");
}

// ---- public operations ---------------------------------------------------------------------

bool Link::WriteRegister(int reg, std::uint16_t value, bool verify)
{
    if (OwnedByAnotherThread())
        return false;
    std::lock_guard lock(LinkLock);
    const LinkTimings t = timings();
    const int state = LinkState.load();
    bool ok = false;
    beginTransaction();
    switch (state) {
    case kTcp: ok = tcpWrite(reg, value, verify, t); break;
    case kRtu:
    case kUsb: ok = serialWrite(reg, value, t); break;
    default: break;  // no link, or the editor: nothing is sent
    }
    endTransaction(ok, state);
    return ok;
}

int Link::ReadRegister(int reg)
{
    if (OwnedByAnotherThread())
        return 0;
    bool ok = false;
    return readChecked(reg, &ok);
}

bool Link::ReadRegisterImage()
{
    if (OwnedByAnotherThread())
        return false;
    std::lock_guard lock(LinkLock);
    const LinkTimings t = timings();
    const int state = LinkState.load();
    bool ok = false;
    beginTransaction();
    switch (state) {
    case kTcp: ok = tcpReadImage(t); break;
    case kRtu:
    case kUsb: ok = serialReadImage(t); break;
    default: break;
    }
    endTransaction(ok, state);
    return ok;
}

bool Link::ProbeDeviceType(int slaveId, bool serial)
{
    if (OwnedByAnotherThread())
        return false;
    std::lock_guard lock(LinkLock);
    const LinkTimings t = timings();
    // Probing tries slave ids that may well be silent: a failed probe says nothing about the
    // link, an answered one that it carries.
    const bool ok = serial ? serialProbe(slaveId, t) : tcpProbe(slaveId, t);
    if (ok)
        silentRun_ = 0;
    return ok;
}

std::optional<int> Link::ReadRegisterChecked(int reg)
{
    bool ok = false;
    const int value = readChecked(reg, &ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

int Link::readChecked(int reg, bool* ok)
{
    *ok = false;
    if (OwnedByAnotherThread())
        return 0;
    std::lock_guard lock(LinkLock);
    const LinkTimings t = timings();
    const int state = LinkState.load();
    int value = state;
    beginTransaction();
    switch (state) {
    case kTcp: value = tcpRead(reg, t, ok); break;
    case kRtu:
    case kUsb: value = serialRead(reg, t, ok); break;
    default: break;
    }
    endTransaction(*ok, state);
    return value;
}

void Link::beginTransaction()
{
    if (transactionDepth_++ == 0) {
        heard_ = false;
        tried_ = false;
    }
}

void Link::endTransaction(bool ok, int state)
{
    if (--transactionDepth_ > 0)
        return;
    // Anything heard from the gateway, even a bad reply, shows it is there.
    if (ok || heard_) {
        silentRun_ = 0;
        return;
    }
    // Nothing went out (no link, a slave id out of range), or the link was ended meanwhile.
    if (!tried_ || LinkState.load() != state)
        return;
    if (++silentRun_ < kSilentTransactionsForLoss)
        return;
    // A gateway that answers nothing at all (a pulled cable, a gateway hung behind a switch
    // that keeps the connection up) is as gone as one that reset the connection: end the link
    // rather than let every later operation wait out all its attempts.
    silentRun_ = 0;
    if (state == kTcp)
        EndDroppedTcpLink();
    else
        EndSilentSerialLink();
}

int Link::GetDaliAnswer()
{
    std::lock_guard lock(LinkLock);
    if (ReadRegister(reg::DaliStatus) != reg::DaliStatusAnswer)
        return -1;
    return readAnswer();
}

int Link::readAnswer()
{
    // The 0 of a failed read is no answer: the device's answer is unknown.
    bool ok = false;
    const int answer = readChecked(reg::DaliAnswer, &ok);
    return ok ? answer & 0xFF : -1;
}

int Link::GetDaliAnswerWithResend(bool tell)
{
    std::lock_guard lock(LinkLock);
    const int n = std::max(1, timings().retryCount);
    for (int pass = 0; pass < n; ++pass) {
        int status = 0;
        for (int i = 0; i < n; ++i) {
            status = ReadRegister(reg::DaliStatus);
            if (status == reg::DaliStatusAnswer)
                break;
        }
        if (status == reg::DaliStatusAnswer)
            return readAnswer();
        // A link that dropped meanwhile has told the user already; the device is not to blame.
        if (LinkState.load() != kTcp && LinkState.load() != kRtu && LinkState.load() != kUsb)
            return -1;
        // Send the last forward frame again. When it could not be read back, send nothing:
        // the 0 of a failed read is a real frame (switch off short address 0).
        bool ok = false;
        const int frame = readChecked(reg::DaliFrame, &ok);
        if (ok)
            WriteRegister(reg::DaliFrame, static_cast<std::uint16_t>(frame), true);
    }
    if (tell)
        platform::prompts().showMessage(QStringLiteral("Устройство DALI не ответило"));
    return -1;
}

// ---- Modbus-TCP ----------------------------------------------------------------------------

bool Link::tcpWrite(int reg, std::uint16_t value, bool verify, const LinkTimings& t)
{
    if (tcpSlaveId > kMaxSlaveId) {
        invalidSlaveId();
        return false;
    }
    const int n = std::max(1, t.retryCount);
    for (int attempt = 0; attempt < n; ++attempt) {
        const std::uint16_t id = nextTransactionId();
        const auto request = BuildTcpRequest(id, static_cast<std::uint8_t>(tcpSlaveId), 6,
                                             static_cast<std::uint8_t>(reg), value);
        if (tcp_.connected() && tcp_.write(request.data(), request.size()))
            tried_ = true;
        const Clock::time_point frameOut = Clock::now();

        // Only this attempt's own reply confirms it: a read-back cannot tell a lost write from
        // an earlier one of the same value (register 25 holds the last frame, and a command
        // sent twice writes the same frame twice).
        TcpEchoArea area(id);
        std::array<std::uint8_t, 256> chunk{};
        bool echo = false;
        for (int poll = 0; poll < kEchoPolls && !echo; ++poll) {
            const int waiting = tcp_.waiting();
            if (waiting < 0)
                break;
            if (waiting > 0) {
                heard_ = true;
                // Only what is waiting now: a peer that never stops sending must not keep this
                // poll from ending.
                long got;
                int left = waiting;
                while (left > 0
                       && (got = tcp_.read(chunk.data(),
                                           std::min<std::size_t>(chunk.size(), left))) > 0) {
                    left -= static_cast<int>(got);
                    area.append(chunk.data(), static_cast<std::size_t>(got));
                }
                echo = area.confirms(request);
                // More than an echo came after the late replies passed over: this attempt can
                // no longer be confirmed, and waiting out the polls would hold back the next frame.
                if (area.kept() > kTcpEchoLen)
                    break;
            }
            blink();
            if (!echo)
                pollTcp(1);
        }
        if (!echo && tcpLinkDropped()) {
            EndDroppedTcpLink();
            break;
        }

        if (echo) {
            // The read-back confirms the reply, never stands in for it.
            bool readBack = false;
            if (!verify || (tcpRead(reg, t, &readBack) == value && readBack)) {
                // The gateway's time to send the frame runs from when it went out, not from
                // the end of the echo and read-back.
                if (reg == reg::DaliFrame)
                    busPause(frameOut);
                return true;
            }
            // A reset seen by the read-back ended the link: further attempts have nothing to
            // talk to.
            if (LinkState.load() != kTcp)
                break;
        }
        pause(t.retryPause);
    }
    statusError(QStringLiteral("Ошибка записи в регистр #%1").arg(reg));
    return false;
}

int Link::tcpCollectReply(TcpSingleReply& reply, int polls, int pollMs)
{
    std::array<std::uint8_t, 260> chunk{};
    for (int poll = 0; poll < polls; ++poll) {
        const int waiting = tcp_.waiting();
        if (waiting < 0)
            return -1;
        if (waiting > 0) {
            heard_ = true;
            long got = 0;
            while (reply.room() > 0 && (got = tcp_.read(chunk.data(), reply.room())) > 0)
                reply.append(chunk.data(), static_cast<std::size_t>(got));
            if (got < 0 && reply.size() == 0)
                return -1;
            // A block too short to hold the value (a split reply, an exception) is topped up
            // rather than read as a value it does not contain.
            if (reply.complete())
                return 1;
        }
        if (poll + 1 < polls)
            pollTcp(pollMs);
    }
    return 0;
}

bool Link::tcpLinkDropped() const
{
    if (LinkState.load() != kTcp)
        return false;
    // What the gateway did, not a client this program disconnected.
    const platform::TcpError e = tcp_.lastError();
    return e == platform::TcpError::Reset || e == platform::TcpError::Closed;
}

void Link::EndDroppedTcpLink()
{
    // A gateway that closed its end (restart, power cut of its switch) is as gone as one that
    // reset the connection: both end the link here, and every later request sees no link.
    LinkState.store(kNotConnected);
    tcp_.disconnect();
    if (LinkLost)
        LinkLost(kTcp);
    platform::prompts().messageBox(
        QStringLiteral("Соединение TCP разорвано. \r\nПожалуйста, восстановите соединение"),
        QStringLiteral("Ошибка соединения TCP"), platform::Icon::Error, platform::Buttons::Ok);
}

int Link::tcpSocketErrorDuringRead(bool* ok)
{
    if (ok)
        *ok = false;
    if (tcpLinkDropped())
        EndDroppedTcpLink();
    statusError(QStringLiteral("Ошибка чтения TCP: шлюз не отвечает"));
    return 0;
}

int Link::tcpRead(int reg, const LinkTimings& t, bool* ok)
{
    if (ok)
        *ok = false;
    if (!tcp_.connected()) {
        if (tcpLinkDropped())
            EndDroppedTcpLink();
        statusError(QStringLiteral("Ошибка чтения TCP: шлюз не подключен"));
        return 0;
    }
    if (reg == reg::DaliStatus)
        busPause(Clock::now());
    const int n = std::max(1, t.retryCount);
    for (int attempt = 0; attempt < n; ++attempt) {
        if (tcp_.waiting() < 0)
            return tcpSocketErrorDuringRead(ok);
        tcp_.discardWaiting();
        if (tcpSlaveId > kMaxSlaveId) {
            statusError(QStringLiteral("Ошибка соединения: проверьте SlaveID"));
            return 0;
        }
        const auto request = BuildTcpRequest(nextTransactionId(), static_cast<std::uint8_t>(tcpSlaveId),
                                             3, static_cast<std::uint8_t>(reg), 1);
        if (!tcp_.write(request.data(), request.size()))
            return tcpSocketErrorDuringRead(ok);
        tried_ = true;
        TcpSingleReply reply(request[0] << 8 | request[1]);
        const int got = tcpCollectReply(reply, std::max(1, t.tcpTimeout), 1);
        if (got < 0)
            return tcpSocketErrorDuringRead(ok);
        if (got > 0) {
            blink();
            if (ok)
                *ok = true;
            return reply.value();
        }
        pause(t.retryPause);
    }
    statusError(QStringLiteral("Ошибка чтения TCP: шлюз не отвечает"));
    return 0;
}

bool Link::tcpReadImage(const LinkTimings& t)
{
    if (!tcp_.connected()) {
        if (tcpLinkDropped())
            EndDroppedTcpLink();
        return false;
    }
    const int n = std::max(1, t.retryCount);
    for (int attempt = 0; attempt < n; ++attempt) {
        if (tcpSlaveId > kMaxSlaveId) {
            invalidSlaveId();
            return false;
        }
        tcp_.discardWaiting();
        const auto request = BuildTcpRequest(nextTransactionId(), static_cast<std::uint8_t>(tcpSlaveId),
                                             3, 0, reg::Count);
        if (tcp_.write(request.data(), request.size())) {
            tried_ = true;
            for (int poll = 0; poll < kImagePolls; ++poll) {
                const int waiting = tcp_.waiting();
                if (waiting > 0)
                    heard_ = true;
                const ImageWaiting verdict = tcpImageWaiting(waiting);
                if (verdict == ImageWaiting::Fail)
                    break;
                if (verdict == ImageWaiting::Take) {
                    std::array<std::uint8_t, kTcpImageReply> buf{};
                    std::size_t have = 0;
                    long got;
                    while (have < buf.size()
                           && (got = tcp_.read(buf.data() + have, buf.size() - have)) > 0)
                        have += static_cast<std::size_t>(got);
                    if (!decodeTcpImage(buf.data(), have, RegisterImage))
                        break;
                    blink();
                    return true;
                }
                // Part of the reply is already waiting: a data wait would return at once.
                if (waiting > 0 || pollThroughSleep())
                    pause(1);
                else
                    tcp_.waitForData(1);
            }
        }
        if (tcpLinkDropped()) {
            EndDroppedTcpLink();
            break;
        }
        pause(t.retryPause);
    }
    statusError(QStringLiteral("Ошибка TCP: Не удалось обновить сведения о шлюзе"));
    return false;
}

bool Link::tcpProbe(int slaveId, const LinkTimings& t)
{
    if (slaveId < 0 || slaveId > kMaxSlaveId || !tcp_.connected())
        return false;
    const int n = std::max(1, t.retryCount);
    for (int attempt = 0; attempt < n; ++attempt) {
        tcp_.discardWaiting();
        const auto request = BuildTcpRequest(nextTransactionId(), static_cast<std::uint8_t>(slaveId),
                                             3, reg::DeviceType, 1);
        if (!tcp_.write(request.data(), request.size()))
            return false;
        TcpSingleReply reply(request[0] << 8 | request[1]);
        const int got = tcpCollectReply(reply, std::max(1, t.tcpTimeout / 5), 5);
        if (got < 0)
            return false;
        if (got > 0) {
            DeviceTypeCode = reply.value();
            return true;
        }
    }
    return false;
}

// ---- Modbus-RTU over the serial link --------------------------------------------------------

bool Link::serialLinkDropped() const
{
    const int state = LinkState.load();
    return (state == kRtu || state == kUsb) && serial_.lost();
}

void Link::EndDroppedSerialLink()
{
    // A device that went away (a USB adapter pulled out, a cable to a converter cut, the far
    // side of a pseudo-terminal closed) ends the link as a dropped TCP connection does: every
    // later request sees no link, and reconnecting opens the port afresh.
    const bool usb = LinkState.load() == kUsb;
    const QString port = serial_.port.path();
    const QString where = port.isEmpty() ? QStringLiteral("порт") : QStringLiteral("порт ") + port;
    endSerialLink(QStringLiteral("Соединение %1 разорвано: %2 больше не доступен. \r\nПожалуйста, проверьте %3 "
                                 "и восстановите соединение")
                      .arg(usb ? QStringLiteral("USB") : QStringLiteral("RTU"), where,
                           usb ? QStringLiteral("программатор") : QStringLiteral("подключение шлюза")));
}

void Link::EndSilentSerialLink()
{
    // The port is still there but nothing answers on it: the words of a connection attempt
    // the gateway or the programmer did not answer.
    endSerialLink(LinkState.load() == kUsb
                      ? QStringLiteral("Программатор не отвечает! \n\rПожалуйста, проверьте номер COM-порта")
                      : QStringLiteral("Шлюз не отвечает! \n\rПожалуйста, проверьте SlaveID и номер COM-порта"));
}

void Link::endSerialLink(const QString& text)
{
    const int state = LinkState.load();
    const bool usb = state == kUsb;
    LinkState.store(kNotConnected);
    CloseSerialPort(*this, 0);
    if (LinkLost)
        LinkLost(state);
    platform::prompts().messageBox(
        text, usb ? QStringLiteral("Ошибка соединения USB") : QStringLiteral("Ошибка соединения RTU"),
        platform::Icon::Error, platform::Buttons::Ok);
}

void Link::oweReply(const std::array<std::uint8_t, 8>& request, int expected, bool replyCame,
                    const LinkTimings& t)
{
    // A reply later than its time-out is still waited for, and dropped, until kOwedReplyWait
    // reply time-outs after its request went out. A single-register read reply carries no
    // register number: taken by a later read it would give that read a wrong value.
    SerialLink::OwedReply& o = serial_.owed;
    const auto until = serialFrameOut_
        + kOwedReplyWait * std::chrono::milliseconds(std::max(1, t.serialReplyTimeout));
    // Attempts of one transaction that all failed may each still be answered; a debt of an
    // earlier transaction was settled before this one's first attempt went out.
    const bool same = o.length > 0 && o.transaction == serialTransaction_ && o.request == request;
    o.until = same ? std::max(o.until, until) : until;
    o.replies = (same ? o.replies : 0) + (replyCame ? 0 : 1);
    o.request = request;
    o.transaction = serialTransaction_;
    o.length = o.replies > 0 ? expected : 0;
    std::lock_guard lock(serial_.SerialRxLock);
    o.base = serial_.rxCount;
}

void Link::drainOwedReply(const std::array<std::uint8_t, 8>& request)
{
    SerialLink& s = serial_;
    SerialLink::OwedReply& o = s.owed;
    if (o.length == 0)
        return;
    // A late answer to a retry of the same transaction answers this one as well. A later
    // transaction with the same request (register 24 polled again) must not take it: the value
    // may have changed since.
    if (o.request == request && o.transaction == serialTransaction_ && Clock::now() < o.until)
        return;
    bool arrived;
    {
        std::lock_guard lock(s.SerialRxLock);
        const auto need = static_cast<std::uint32_t>(
            std::min<long>(kSerialBufferSize, o.base + static_cast<long>(o.replies) * o.length));
        arrived = s.rxCount >= need;
        s.expectedLen = static_cast<std::int16_t>(need);
        s.RxDoneEvent.reset();
    }
    if (!arrived && Clock::now() < o.until)
        arrived = waitEvent(s.RxDoneEvent, msUntil(o.until));
    if (arrived)
        heard_ = true;
    o.length = 0;
}

Link::SerialOutcome Link::serialAttempt(const std::array<std::uint8_t, 8>& request, int expected,
                                        const LinkTimings& t)
{
    SerialLink& s = serial_;
    if (s.lost())
        return SerialOutcome::Lost;
    drainOwedReply(request);
    if (s.lost())
        return SerialOutcome::Lost;
    s.port.purge(true, false);
    {
        std::lock_guard lock(s.SerialRxLock);
        s.rxCount = 0;
        s.expectedLen = static_cast<std::int16_t>(expected);
        s.rxBuf.fill(0);
        // A late reply to an abandoned attempt must not complete this one.
        s.RxDoneEvent.reset();
    }
    {
        std::lock_guard tx(s.SerialTxLock);
        std::copy(request.begin(), request.end(), s.txBuf.begin());
        s.txLen = 8;
    }
    s.port.purge(false, true);
    s.TxDoneEvent.reset();
    s.txDoneAt.store(0);
    const Clock::time_point writerStarted = Clock::now();
    tried_ = true;
    if (!s.releaseWriterAhead())
        s.startWriteThread();
    // The requester sleeps once, until the reply is in, and then takes the writer's signal: woken
    // by the request going out it would only go back to sleep, and on a busy processor that
    // wake-up holds up the reply's way back. The send still has S ms; the reply has R ms from
    // when the request went out, so the first wait never runs past R from the writer's start.
    const auto replyTime = std::chrono::milliseconds(std::max(1, t.serialReplyTimeout));
    const Clock::time_point sendBy = writerStarted + std::chrono::milliseconds(std::max(1, t.serialSendTimeout));
    bool replied = waitEvent(s.RxDoneEvent, msUntil(std::min(sendBy, writerStarted + replyTime)));
    const bool sent = !s.lost() && waitEvent(s.TxDoneEvent, msUntil(sendBy));
    // A time from before this writer started belongs to an earlier attempt's late writer.
    const Clock::time_point wentOut{Clock::duration(s.txDoneAt.load())};
    serialFrameOut_ = sent && wentOut >= writerStarted ? wentOut : Clock::now();
    if (s.lost())
        return SerialOutcome::Lost;
    if (!sent) {
        // The writer may still get it out, and the device answer it.
        oweReply(request, expected, false, t);
        return SerialOutcome::NotSent;
    }
    if (!replied)
        replied = waitEvent(s.RxDoneEvent, msUntil(serialFrameOut_ + replyTime));
    if (s.lost())
        return SerialOutcome::Lost;
    {
        std::lock_guard lock(s.SerialRxLock);
        if (s.rxCount > 0)
            heard_ = true;
    }
    SerialOutcome outcome = SerialOutcome::Ok;
    if (!replied) {
        outcome = SerialOutcome::NoReply;
    } else {
        std::lock_guard lock(s.SerialRxLock);
        switch (checkRtuReply(s.rxBuf.data(), s.rxBuf.size(), s.rxCount, expected)) {
        case RtuVerdict::Incomplete: outcome = SerialOutcome::NoReply; break;
        case RtuVerdict::BadCrc: outcome = SerialOutcome::BadCrc; break;
        case RtuVerdict::Ok:
            if (!rtuReplyAnswers(request, s.rxBuf.data()))
                outcome = SerialOutcome::NotAnswer;
            break;
        }
    }
    if (outcome != SerialOutcome::Ok) {
        // A reply of another request (NotAnswer) is not this attempt's own: that may still come.
        oweReply(request, expected, outcome == SerialOutcome::BadCrc, t);
    } else if (s.owed.length > 0 && s.owed.request == request
               && s.owed.transaction == serialTransaction_) {
        // The frame taken may have been the late answer of an earlier attempt: this attempt's
        // own answer may then still follow it, as many replies being owed as before.
        std::lock_guard lock(s.SerialRxLock);
        s.owed.base = s.rxCount;
        s.owed.until = std::max(s.owed.until,
                                serialFrameOut_ + kOwedReplyWait * std::chrono::milliseconds(std::max(1, t.serialReplyTimeout)));
    }
    return outcome;
}

bool Link::serialWrite(int reg, std::uint16_t value, const LinkTimings& t)
{
    ++serialTransaction_;  // its attempts are retries of one another; the next call is not
    const int slave = serialSlave();
    if (slave < 0 || slave > kMaxSlaveId) {
        invalidSlaveId();
        return false;
    }
    const auto request = BuildRtuRequest(static_cast<std::uint8_t>(slave), 6,
                                         static_cast<std::uint8_t>(reg), value);
    const int state = LinkState.load();
    const int n = std::max(1, t.retryCount);
    for (int attempt = 0; attempt < n; ++attempt) {
        if (attempt > 0)
            pause(t.retryPause);
        const SerialOutcome r = serialAttempt(request, kRtuWriteReply, t);
        if (r == SerialOutcome::Lost) {
            EndDroppedSerialLink();
            break;
        }
        // An echo that passed its CRC blinks, whether or not it echoes this write.
        if (r == SerialOutcome::Ok || r == SerialOutcome::NotAnswer)
            blink();
        if (r == SerialOutcome::Ok) {
            if (reg == reg::DaliFrame)
                busPause(serialFrameOut_);
            return true;
        }
    }
    statusError(QStringLiteral("Ошибка записи в регистр #%1").arg(reg) + serialSuffix(state));
    return false;
}

int Link::serialRead(int reg, const LinkTimings& t, bool* ok)
{
    ++serialTransaction_;  // its attempts are retries of one another; the next call is not
    if (ok)
        *ok = false;
    if (serialLinkDropped()) {
        EndDroppedSerialLink();
        statusError(QStringLiteral("Ошибка чтения RTU: шлюз не отвечает"));
        return 0;
    }
    const auto request = BuildRtuRequest(static_cast<std::uint8_t>(serialSlave()), 3,
                                         static_cast<std::uint8_t>(reg), 1);
    // The first attempt's writer is readied during the pause; whatever way this read ends, one
    // not let go by then is called off.
    struct CancelAhead {
        SerialLink& s;
        ~CancelAhead() { s.cancelWriterAhead(); }
    } cancelAhead{serial_};
    if (reg == reg::DaliStatus) {
        serial_.startWriteThreadAhead();
        busPause(Clock::now());
    }
    const int n = std::max(1, t.retryCount);
    for (int attempt = 0; attempt < n; ++attempt) {
        if (attempt > 0)
            pause(t.retryPause);
        const SerialOutcome r = serialAttempt(request, kRtuReadReply, t);
        if (r == SerialOutcome::Ok) {
            std::lock_guard lock(serial_.SerialRxLock);
            if (ok)
                *ok = true;
            return rtuReadValue(serial_.rxBuf.data());
        }
        if (r == SerialOutcome::Lost) {
            EndDroppedSerialLink();
            break;
        }
        if (r != SerialOutcome::NotSent)
            blink();
    }
    statusError(QStringLiteral("Ошибка чтения RTU: шлюз не отвечает"));
    return 0;
}

bool Link::serialReadImage(const LinkTimings& t)
{
    ++serialTransaction_;  // its attempts are retries of one another; the next call is not
    const int state = LinkState.load();
    const auto request = BuildRtuRequest(static_cast<std::uint8_t>(serialSlave()), 3, 0, reg::Count);
    const int n = std::max(1, t.retryCount);
    for (int attempt = 0; attempt < n; ++attempt) {
        if (attempt > 0)
            pause(t.retryPause);
        const SerialOutcome r = serialAttempt(request, kRtuImageReply, t);
        if (r == SerialOutcome::Lost) {
            EndDroppedSerialLink();
            break;
        }
        if (r != SerialOutcome::Ok)
            continue;
        {
            std::lock_guard lock(serial_.SerialRxLock);
            decodeRtuImage(serial_.rxBuf.data(), RegisterImage);
        }
        blink();
        return true;
    }
    statusError(state == kUsb
                    ? QStringLiteral("Ошибка USB: Не удалось обновить сведения об устройстве")
                    : QStringLiteral("Ошибка RTU: Не удалось обновить сведения об устройстве"));
    return false;
}

bool Link::serialProbe(int slaveId, const LinkTimings& t)
{
    ++serialTransaction_;  // its attempts are retries of one another; the next call is not
    if (slaveId < 0 || slaveId > kMaxSlaveId || !serial_.isOpen() || serial_.lost())
        return false;
    const auto request = BuildRtuRequest(static_cast<std::uint8_t>(slaveId), 3, reg::DeviceType, 1);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            pause(200);
        const SerialOutcome r = serialAttempt(request, kRtuReadReply, t);
        if (r == SerialOutcome::Lost)
            return false;
        if (r == SerialOutcome::Ok) {
            std::lock_guard lock(serial_.SerialRxLock);
            DeviceTypeCode = rtuReadValue(serial_.rxBuf.data());
            return true;
        }
    }
    return false;
}

}  // namespace dalicfg::link
