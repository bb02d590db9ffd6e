#pragma once
// The gateway (or programmer) itself: its register table, the settings that apply only after
// store and restart, the relays, the bus-fault flag, the DALI mailbox with its bus timing, and
// the network commissioning of register 30. Both Modbus servers share one Gateway.
#include "sim/bus/DaliBus.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

namespace dalicfg::sim {

class Commissioning;

enum class Model { ZI1, DI2, Okta };
enum class FrameSource { Gateway, Commissioning, Control };

// Register numbers with a meaning of their own.
namespace reg {
constexpr int DeviceType = 0, HardwareVersion = 1, FirmwareVersion = 2, Mac0 = 4;
constexpr int Ip0 = 7, UnitId = 14, TcpPort = 15, MonitorPort = 16, Store = 17, MonitorMode = 18;
constexpr int RtuSlaveId = 19, RtuBaud = 20, RtuParity = 21, RtuStopBits = 22, RtuDelay = 23;
constexpr int DaliStatus = 24, DaliFrame = 25, DaliAnswer = 26, Relay1 = 27, Relay2 = 28;
constexpr int BusFault = 29, Commission = 30, FoundCount = 31, Restart = 32;
constexpr int Count = 64;
}  // namespace reg

// Values of register 24.
namespace dalistatus {
constexpr quint16 Idle = 0, NoAnswer = 1, Busy = 2, Answer = 3, FramingError = 4;
}

// Modbus exception codes the register logic can raise.
namespace mbex {
constexpr int None = 0, IllegalFunction = 1, IllegalAddress = 2, IllegalValue = 3, Busy = 6;
}

QString modelName(Model m);
quint16 modelCode(Model m);
bool parseModel(const QString& text, Model* m);
int baudFromIndex(int index);  // 0 for an index outside 0..10

class Gateway : public QObject {
    Q_OBJECT
public:
    Gateway(DaliBus& bus, Model model, bool realisticTiming, QObject* parent = nullptr);
    ~Gateway() override;

    Model model() const { return model_; }
    bool realistic() const { return realistic_; }
    DaliBus& bus() { return bus_; }

    // Modbus view: 0 or the Modbus exception code for a request.
    int checkRead(int address, int count) const;
    int checkWrite(int address, int value) const;
    quint16 readRegister(int address) const;
    void writeRegister(int address, quint16 value);

    // Scenario and control channel: set a register as if it had been stored and applied.
    void presetRegister(int address, quint16 value);
    std::array<quint16, reg::Count> registers() const { return regs_; }
    // A setting as in force since the last start or restart.
    quint16 running(int address) const { return running_[address]; }
    // A setting as stored (register 17), to come into force at the next restart.
    quint16 stored(int address) const { return stored_[address]; }

    // Restart: everything volatile is reset and the stored settings come into force.
    void applyStoredSettings();

    bool busFault() const { return regs_[reg::BusFault] != 0; }
    void setBusFault(bool on) { regs_[reg::BusFault] = on ? 1 : 0; }

    // One forward frame on the bus right now (no timing): logs it, feeds the monitor stream.
    // `sentAt`: when the frame was whole on the line (bus time), for the frame log; now if not given.
    BusReply transmitNow(std::uint16_t frame, FrameSource source, double sentAt = -1);
    // One forward frame through the bus line with its timing; `done` gets the reply when the
    // exchange is over (at once with fast timing). False when the line's queue is full.
    bool schedule(std::uint16_t frame, FrameSource source, std::function<void(BusReply)> done);
    // A pause on the line (realistic) or a jump of the bus clock (fast).
    void schedulePause(double ms, std::function<void()> done);
    bool lineBusy() const { return lineBusy_ || !queue_.empty(); }

    // Monotonic bus time in ms; fast timing lets waits jump ahead instead of sleeping.
    double busNow() const;
    void advanceBusClock(double ms) { clockOffset_ += ms; }

    nlohmann::json frameLog() const;
    void clearFrameLog() { log_.clear(); }

    // Commissioning (register 30) hooks.
    void setCommissionState(quint16 state) { regs_[reg::Commission] = state; }
    void setFoundCount(quint16 count) { regs_[reg::FoundCount] = count; }
    Commissioning& commissioning() { return *commissioning_; }

    void setVerbose(bool on) { verbose_ = on; }
    bool verbose() const { return verbose_; }
    void logLine(const QString& text) const;

signals:
    void monitorLine(const QByteArray& line);  // CR-ended
    void restartRequested();

private:
    struct Job {
        std::uint16_t frame = 0;
        FrameSource source = FrameSource::Gateway;
        bool pause = false;
        double pauseMs = 0;
        double queuedAt = 0;  // bus time
        std::function<void(BusReply)> done;
        std::function<void()> pauseDone;
    };
    void startNextJob();
    void mailboxWrite(quint16 frame);
    void emitMonitor(std::uint16_t frame, FrameSource source, const BusReply& reply);

    DaliBus& bus_;
    Model model_;
    bool realistic_;
    bool verbose_ = false;
    std::array<quint16, reg::Count> regs_{};
    std::array<quint16, reg::Count> stored_{};
    std::array<quint16, reg::Count> running_{};
    QElapsedTimer clock_;
    double clockOffset_ = 0;
    std::deque<Job> queue_;
    bool lineBusy_ = false;
    // When the exchange on the line ends, on the bus clock. The next exchange starts there, not
    // when the timer for it fired: a timer's lateness must not add up over a run of frames.
    double lineFreeAt_ = 0;
    int lineGeneration_ = 0;  // bumped by a restart: pending exchanges are forgotten
    int mailboxSeq_ = 0;
    std::unique_ptr<Commissioning> commissioning_;

    struct LogEntry {
        double t;
        std::uint16_t frame;
        FrameSource source;
        BusReply reply;
    };
    std::deque<LogEntry> log_;
};

}  // namespace dalicfg::sim
