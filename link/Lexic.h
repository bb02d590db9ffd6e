#pragma once
// Register transactions over whichever link is open: Modbus-TCP, or Modbus-RTU framing on the
// serial line (gateway RTU or the USB programmer). All state of the link lives in one object.
#include "link/Registers.h"
#include "link/SerialPort.h"
#include "platform/TcpClient.h"
#include "platform/Wait.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace dalicfg::link {

class TcpSingleReply;

enum LinkStateCode : int { kNotConnected = 0, kTcp = 1, kRtu = 2, kUsb = 3, kEditor = 4 };

// The link state as an atomic integer that also tells a listener of every change, so flags
// that belong to one link (the bus fault) cannot outlive it whoever ends it.
class LinkStateCell {
public:
    LinkStateCell() = default;
    LinkStateCell(const LinkStateCell&) = delete;
    LinkStateCell& operator=(const LinkStateCell&) = delete;

    int load() const { return value_.load(); }
    operator int() const { return value_.load(); }
    void store(int v)
    {
        const int old = value_.exchange(v);
        if (old != v && changed)
            changed(old, v);
    }
    LinkStateCell& operator=(int v)
    {
        store(v);
        return *this;
    }

    // Called on the storing thread after the value has changed.
    std::function<void(int from, int to)> changed;

private:
    std::atomic<int> value_{kNotConnected};
};

// Retry count N, pause P, time-outs T (TCP reply), S (serial send), R (serial reply).
struct LinkTimings {
    int retryCount = 3;
    int retryPause = 20;
    int tcpTimeout = 500;
    int serialSendTimeout = 400;
    int serialReplyTimeout = 2000;
};

class Link {
public:
    Link();
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    LinkStateCell LinkState;
    RegisterImageArray RegisterImage{};
    int DeviceTypeCode = 0;
    int tcpSlaveId = 1;     // eSlaveID at the last TCP connection
    int serialSlaveId = 1;  // eRTUAddr at the last RTU connection; USB frames always carry 1
    // Held by every operation for its whole run, attempts and pauses included. Recursive because
    // a verified write reads the register back inside the same transaction.
    std::recursive_mutex LinkLock;

    // Where N, P, T, S, R come from; the settings record of the program installs its own.
    std::function<LinkTimings()> timings = [] { return LinkTimings{}; };
    // Called on the transaction's thread; the window marshals to its own thread.
    std::function<void()> BlinkTransmitIndicator;
    // Every wait of a transaction goes through this; the UI installs one that keeps painting.
    std::function<void(int ms)> sleep;
    // A wait to a deadline on the monotonic clock (the pauses, measured from the moment their
    // frame went out). The UI installs one that keeps painting; unset, the pauses sleep to the
    // deadline on the calling thread, or, when only sleep is set, through sleep in whole ms.
    std::function<void(platform::WaitClock::time_point deadline)> sleepUntil;
    // Called on the transaction's thread after a dropped link has been ended (a TCP connection
    // reset or closed by the gateway, a serial device gone, a gateway that has answered nothing
    // for a few transactions in a row), before the user is told; the UI
    // brings its indicators in line. The argument is the LinkState that was lost.
    std::function<void(int lostState)> LinkLost;
    // Whether sleep keeps a window painting on the calling thread; where it does not (a worker
    // thread), waits for a reply wake as soon as data arrives. Unset: always through sleep.
    std::function<bool()> sleepPaints;
    // Like sleep, but ends as soon as the descriptor has data to read; unset: plain sleep.
    std::function<void(int ms, int fd)> sleepUntilReadable;

    // A worker that owns the bus for a long run (a profile save or load). While one is set,
    // transactions from any other thread fail at once without touching the link, so nothing
    // can put a frame between the worker's or use its descriptor meanwhile.
    void SetBusOwner(std::thread::id owner) { busOwner_ = owner; }
    bool OwnedByAnotherThread() const
    {
        const std::thread::id owner = busOwner_.load();
        return owner != std::thread::id() && owner != std::this_thread::get_id();
    }

    platform::TcpClient& tcp() { return tcp_; }
    SerialLink& serial() { return serial_; }

    // True when the write was confirmed; false after its failure message, or with no link.
    bool WriteRegister(int reg, std::uint16_t value, bool verify);
    int ReadRegister(int reg);  // 0 after a failure; LinkState when there is no link
    // True when RegisterImage holds a fresh read; on failure the image keeps its old values,
    // which must then not be shown as current.
    bool ReadRegisterImage();
    // The value, or nothing when the read failed or there is no gateway link (editor mode
    // included): for callers that must not take a failed read for a 0.
    std::optional<int> ReadRegisterChecked(int reg);
    bool ProbeDeviceType(int slaveId, bool serial);
    int GetDaliAnswer();
    // tell: show "Устройство DALI не ответило" when no answer came (a caller that gathers
    // such messages into one passes false).
    int GetDaliAnswerWithResend(bool tell = true);

    // How many of the fixed 25 ms mailbox pauses (after a frame, before a status read) were
    // made: what the bus work could not go below, for measurements.
    std::atomic<long> busPauses{0};

    // Next transaction id to be sent (1 at start, wraps 65535 -> 0).
    std::uint32_t transactionCounter() const { return transactionCounter_; }
    void setTransactionCounter(std::uint32_t next) { transactionCounter_ = next > 65535 ? 0 : next; }

    static std::array<std::uint8_t, 12> BuildTcpRequest(std::uint16_t transactionId,
                                                         std::uint8_t unit, std::uint8_t function,
                                                         std::uint8_t reg, std::uint16_t value);
    static std::array<std::uint8_t, 8> BuildRtuRequest(std::uint8_t slave, std::uint8_t function,
                                                       std::uint8_t reg, std::uint16_t value);

private:
    enum class SerialOutcome { Ok, NotSent, NoReply, BadCrc, NotAnswer, Lost };
    using Clock = platform::WaitClock;

    void pause(int ms);
    // Waits until `ms` after `from` (a frame going out): never shorter, ending at the deadline.
    void pauseSince(Clock::time_point from, int ms);
    // The fixed mailbox pause, from `from`.
    void busPause(Clock::time_point from);
    bool pollThroughSleep() const { return sleep && (!sleepPaints || sleepPaints()); }
    // One poll interval of a TCP wait: wakes early when data arrives unless a UI sleep is set.
    void pollTcp(int ms);
    bool waitEvent(platform::AutoResetEvent& ev, int ms);
    std::uint16_t nextTransactionId();
    void blink();
    int serialSlave() const;
    static QString serialSuffix(int state);

    bool tcpWrite(int reg, std::uint16_t value, bool verify, const LinkTimings& t);
    int tcpRead(int reg, const LinkTimings& t, bool* ok = nullptr);
    bool tcpReadImage(const LinkTimings& t);
    bool tcpProbe(int slaveId, const LinkTimings& t);
    // Collects a single-register reply: the first block found waiting, topped up to 11 bytes.
    // Returns 1 with data, 0 on time-out, -1 on a socket error.
    int tcpCollectReply(TcpSingleReply& reply, int polls, int pollMs);
    int tcpSocketErrorDuringRead(bool* ok);
    // A reset or an orderly close by the gateway: ends the TCP link, whichever operation saw it.
    bool tcpLinkDropped() const;
    void EndDroppedTcpLink();

    SerialOutcome serialAttempt(const std::array<std::uint8_t, 8>& request, int expected,
                                const LinkTimings& t);
    // A reply to a failed attempt may still come; remembered until it may no longer. replyCame:
    // the attempt got a reply of its own, only a damaged one.
    void oweReply(const std::array<std::uint8_t, 8>& request, int expected, bool replyCame,
                  const LinkTimings& t);
    // Before another request goes out: lets a reply still owed arrive and drops it, so that it
    // is never taken for the new request's reply.
    void drainOwedReply(const std::array<std::uint8_t, 8>& request);
    // The serial device went away: ends the link as a dropped TCP link is ended.
    bool serialLinkDropped() const;
    void EndDroppedSerialLink();
    // The port is open but the gateway or programmer has stopped answering.
    void EndSilentSerialLink();
    void endSerialLink(const QString& text);
    // Every public register operation is one transaction for the count of silent ones: a few
    // in a row that failed with nothing heard end the link as a reset does.
    void beginTransaction();
    void endTransaction(bool ok, int state);
    bool serialWrite(int reg, std::uint16_t value, const LinkTimings& t);
    int serialRead(int reg, const LinkTimings& t, bool* ok = nullptr);
    // ReadRegister that also tells a failed read from a stored value.
    int readChecked(int reg, bool* ok);
    // The answer register's low byte, or -1 when it could not be read.
    int readAnswer();
    bool serialReadImage(const LinkTimings& t);
    bool serialProbe(int slaveId, const LinkTimings& t);

    platform::TcpClient tcp_;
    SerialLink serial_;
    Clock::time_point serialFrameOut_{};  // when the last serial request had gone out
    std::uint64_t serialTransaction_ = 0;  // one per register operation, its retries included
    std::uint32_t transactionCounter_ = 1;
    int transactionDepth_ = 0;
    bool heard_ = false;  // any reply byte came during the current transaction
    bool tried_ = false;  // a request of it was handed to the link
    int silentRun_ = 0;   // failed transactions in a row with nothing heard
    std::atomic<std::thread::id> busOwner_{};
};

}  // namespace dalicfg::link
