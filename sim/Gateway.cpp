/*
 * Simulates a Modbus-DALI gateway: a register array in front of a simulated DALI bus. checkWrite()
 * judges a write, and writeRegister() either keeps the value or turns it into a bus frame, a
 * commissioning run, a store or a restart. Frames pass through schedule(), which runs them at once
 * in fast timing or queues them for startNextJob() in realistic timing; both end in transmitNow(),
 * which logs them and feeds the monitor. Settings exist three times, as written (regs_), as saved
 * (stored_) and as in force (running_), and applyStoredSettings() brings the three together.
 */
#include "sim/Gateway.h"

#include "sim/Commissioning.h"

#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dalicfg::sim {

namespace {

// Bus timing at 1200 baud: forward frame 38 Te, a command exchange about 25 ms, a query with its
// answer 37 to 43 ms.
constexpr double kForwardMs = 15.8;
constexpr double kCommandMs = 25.0;
constexpr double kQueryMinMs = 37.0;
constexpr double kQueryMaxMs = 43.0;
// Counts waiting jobs only; the one on the line has already left the queue.
constexpr std::size_t kMaxQueuedJobs = 32;
constexpr std::size_t kMaxLogEntries = 100000;

// The registers that are copied between regs_, stored_ and running_; 17 lies between the two
// ranges and is not one of them.
bool isSetting(int a) { return (a >= 7 && a <= 16) || (a >= 18 && a <= 23); }

const char* sourceTag(FrameSource s) {
    switch (s) {
    case FrameSource::Gateway: return "GW";
    case FrameSource::Commissioning: return "NC";
    case FrameSource::Control: return "CTL";
    }
    return "?";
}

const char* sourceName(FrameSource s) {
    switch (s) {
    case FrameSource::Gateway: return "gateway";
    case FrameSource::Commissioning: return "commissioning";
    case FrameSource::Control: return "control";
    }
    return "?";
}

// Pads with zeros but does not cut: hex(5, 2) is "05", while a value with more digits keeps them
// all.
QByteArray hex(unsigned value, int digits) {
    return QByteArray::number(value, 16).toUpper().rightJustified(digits, '0');
}

}  // namespace

QString modelName(Model m) {
    switch (m) {
    case Model::ZI1: return "ZI1";
    case Model::DI2: return "DI2";
    case Model::Okta: return "DALI-OKTA";
    }
    return {};
}

quint16 modelCode(Model m) {
    switch (m) {
    case Model::ZI1: return 0x0201;
    case Model::DI2: return 0x0202;
    case Model::Okta: return 0x0301;
    }
    return 0;
}

// Ignores case and surrounding spaces; *m is left alone when the text is unknown.
bool parseModel(const QString& text, Model* m) {
    const QString t = text.trimmed().toUpper();
    if (t == "ZI1") *m = Model::ZI1;
    else if (t == "DI2") *m = Model::DI2;
    else if (t == "DALI-OKTA" || t == "OKTA") *m = Model::Okta;
    else return false;
    return true;
}

// Index 6 is 19200 and 10 is 115200; 0 means there is no such rate. checkWrite() allows the same
// range 0..10.
int baudFromIndex(int index) {
    static const int rates[] = {600, 1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 56000, 115200};
    return index >= 0 && index <= 10 ? rates[index] : 0;
}

Gateway::Gateway(DaliBus& bus, Model model, bool realisticTiming, QObject* parent)
    : QObject(parent), bus_(bus), model_(model), realistic_(realisticTiming) {
    clock_.start();
    // Commissioning is also a QObject child of this gateway. The member is destroyed before the
    // QObject base deletes its children and takes itself off that list, so it is deleted once.
    commissioning_ = std::make_unique<Commissioning>(*this);

    // Identity.
    regs_[reg::DeviceType] = modelCode(model);
    switch (model) {
    case Model::ZI1: regs_[reg::HardwareVersion] = 3; regs_[reg::FirmwareVersion] = 0x0209; break;
    case Model::DI2: regs_[reg::HardwareVersion] = 2; regs_[reg::FirmwareVersion] = 0x0104; break;
    case Model::Okta: regs_[reg::HardwareVersion] = 1; regs_[reg::FirmwareVersion] = 0x0103; break;
    }
    regs_[4] = 0x024B;  // a locally administered MAC: 02:4B:53:xx:00:01
    // The low byte of the model code tells the models apart: ZI1 gets 0x5301.
    regs_[5] = quint16(0x5300 | (modelCode(model) & 0xFF));
    regs_[6] = 0x0001;

    // Factory settings.
    const bool okta = model == Model::Okta;
    // Addresses and masks take two octets per register, the higher one first. The baud entries are
    // indexes for baudFromIndex(): 10 is 115200 and 6 is 19200.
    const std::pair<int, quint16> factory[] = {
        {7, 0x0A00}, {8, 0x0601},    // 10.0.6.1
        {9, 0xFFFF}, {10, 0xFF00},   // 255.255.255.0
        {11, 0x0A00}, {12, 0x0600},  // 10.0.6.0
        {reg::UnitId, 1}, {reg::TcpPort, 502}, {reg::MonitorPort, 5000}, {reg::MonitorMode, 0},
        {reg::RtuSlaveId, quint16(okta ? 1 : 21)}, {reg::RtuBaud, quint16(okta ? 10 : 6)},
        {reg::RtuParity, 0}, {reg::RtuStopBits, 0}, {reg::RtuDelay, 0},
    };
    // Presetting fills regs_, stored_ and running_ alike, so the factory values are in force from
    // the start.
    for (auto [a, v] : factory) presetRegister(a, v);
}

// Defined here, where Commissioning is a complete type and can be deleted.
Gateway::~Gateway() = default;

// The whole block has to fit: two registers starting at the last one are refused.
int Gateway::checkRead(int address, int count) const {
    if (address < 0 || count < 1 || address + count > reg::Count) return mbex::IllegalAddress;
    return mbex::None;
}

// Returns the Modbus exception for a write and changes nothing. Registers not listed are read-only
// to a client.
int Gateway::checkWrite(int address, int value) const {
    if (address < 0 || address >= reg::Count) return mbex::IllegalAddress;
    switch (address) {
    case 7: case 8: case 9: case 10: case 11: case 12:
    case reg::MonitorMode: case reg::RtuStopBits:
    case reg::Relay1: case reg::Relay2: case reg::BusFault:
        return mbex::None;
    case reg::UnitId: return value <= 247 ? mbex::None : mbex::IllegalValue;
    case reg::RtuSlaveId: return value >= 1 && value <= 247 ? mbex::None : mbex::IllegalValue;
    case reg::TcpPort: case reg::MonitorPort: return value >= 1 ? mbex::None : mbex::IllegalValue;
    case reg::Store: return value <= 1 ? mbex::None : mbex::IllegalValue;
    case reg::RtuBaud: return value <= 10 ? mbex::None : mbex::IllegalValue;
    case reg::RtuParity: return value <= 2 ? mbex::None : mbex::IllegalValue;
    case reg::RtuDelay: return value <= 255 ? mbex::None : mbex::IllegalValue;
    // The same limit as in schedule(). mailboxWrite() does not look at schedule()'s result, and a
    // frame refused there would leave the status at Busy.
    case reg::DaliFrame: return queue_.size() >= kMaxQueuedJobs ? mbex::Busy : mbex::None;
    case reg::Commission: return value >= 1 && value <= 3 ? mbex::None : mbex::IllegalValue;
    case reg::Restart: return value == 85 ? mbex::None : mbex::IllegalValue;
    default: return mbex::IllegalAddress;  // identity, status and unused registers
    }
}

quint16 Gateway::readRegister(int address) const {
    if (address < 0 || address >= reg::Count) return 0;
    // Command registers hold no state to read back.
    if (address == reg::Store || address == reg::Restart) return 0;
    return regs_[address];
}

// A write that checkWrite() refuses is dropped silently, so a caller that needs the exception code
// has to ask for it first.
void Gateway::writeRegister(int address, quint16 value) {
    if (checkWrite(address, value) != mbex::None) return;
    switch (address) {
    case reg::Store:
        // Writing 0 is accepted and does nothing.
        if (value == 1) {
            for (int a = 0; a < reg::Count; ++a)
                if (isSetting(a)) stored_[a] = regs_[a];
            logLine("settings stored");
        }
        return;
    case reg::Restart:
        logLine("restart requested");
        // The reply to this write goes out first; the restart follows from the event loop.
        QMetaObject::invokeMethod(this, &Gateway::restartRequested, Qt::QueuedConnection);
        return;
    case reg::DaliFrame: mailboxWrite(value); return;
    case reg::Commission:
        // checkWrite() has limited the value to 1..3, so anything but 3 and 1 here is an
        // extension.
        if (value == 3) commissioning_->stop();
        else commissioning_->start(value == 1);
        return;
    // A new setting reaches regs_ only. It comes into force after a store and a restart; a restart
    // without a store puts the old value back.
    default: regs_[address] = value; return;
    }
}

// Skips checkWrite() and the actions of writeRegister(); a setting takes effect in all three
// copies at once.
void Gateway::presetRegister(int address, quint16 value) {
    if (address < 0 || address >= reg::Count) return;
    regs_[address] = value;
    if (isSetting(address)) stored_[address] = running_[address] = value;
}

// The register and bus side of a restart. Queued jobs are dropped without calling their callbacks,
// and the raised lineGeneration_ and mailboxSeq_ keep timers and replies still under way from
// touching the fresh registers.
void Gateway::applyStoredSettings() {
    commissioning_->abort();
    queue_.clear();
    lineBusy_ = false;
    lineFreeAt_ = 0;
    ++lineGeneration_;
    ++mailboxSeq_;
    for (int a = 0; a < reg::Count; ++a)
        if (isSetting(a)) regs_[a] = running_[a] = stored_[a];
    regs_[reg::DaliStatus] = dalistatus::Idle;
    regs_[reg::DaliFrame] = 0;
    regs_[reg::DaliAnswer] = 0;
    regs_[reg::Relay1] = regs_[reg::Relay2] = 0;  // relays drop out while the device reboots
    regs_[reg::Commission] = 0;
    regs_[reg::FoundCount] = 0;
}

void Gateway::mailboxWrite(quint16 frame) {
    regs_[reg::DaliFrame] = frame;
    // When a second frame is written before the first is answered, both go out on the bus, but
    // only the second may set the status and the answer.
    const int seq = ++mailboxSeq_;
    if (busFault()) {
        // Nothing can be sent on a dead bus: the exchange ends at once without an answer.
        regs_[reg::DaliStatus] = dalistatus::NoAnswer;
        regs_[reg::DaliAnswer] = 0;
        logLine(QString("dali %1 not sent: bus fault").arg(QString(hex(frame, 4))));
        return;
    }
    // Set before schedule(), because in fast timing the callback runs inside that call and its
    // result would be overwritten by Busy.
    regs_[reg::DaliStatus] = dalistatus::Busy;
    schedule(frame, FrameSource::Gateway, [this, seq](BusReply r) {
        if (seq != mailboxSeq_) return;  // a later frame owns the mailbox
        switch (r.kind) {
        case BusReply::None:
            regs_[reg::DaliStatus] = dalistatus::NoAnswer;
            regs_[reg::DaliAnswer] = 0;
            break;
        case BusReply::Answer:
            regs_[reg::DaliStatus] = dalistatus::Answer;
            regs_[reg::DaliAnswer] = r.value;
            break;
        case BusReply::Collision:
            regs_[reg::DaliStatus] = dalistatus::FramingError;
            regs_[reg::DaliAnswer] = 0xFF;
            break;
        }
    });
}

// Real milliseconds since construction, with fractions, plus an offset that lets the bus clock run
// ahead of real time.
double Gateway::busNow() const { return double(clock_.nsecsElapsed()) / 1e6 + clockOffset_; }

// Sends at once, past the queue. During a bus fault the frame is neither logged nor shown on the
// monitor. A negative sentAt logs the present time; startNextJob() passes the planned time
// instead, which keeps timer lateness out of the log.
BusReply Gateway::transmitNow(std::uint16_t frame, FrameSource source, double sentAt) {
    if (busFault()) return {};
    BusReply reply = bus_.transmit(frame, busNow());
    if (log_.size() >= kMaxLogEntries) log_.pop_front();
    log_.push_back({sentAt >= 0 ? sentAt : busNow(), frame, source, reply});
    if (verbose_) {
        QString r = reply.kind == BusReply::None     ? "no answer"
                    : reply.kind == BusReply::Answer ? QString("answer %1").arg(reply.value)
                                                     : "framing error";
        logLine(QString("dali %1 %2 %3 -> %4")
                    .arg(sourceTag(source), QString(hex(frame, 4)),
                         QString::fromStdString(DaliBus::describeForward(frame)), r));
    }
    emitMonitor(frame, source, reply);
    return reply;
}

void Gateway::emitMonitor(std::uint16_t frame, FrameSource source, const BusReply& reply) {
    // Reads the mode in force, so a newly written MonitorMode does not change the stream before a
    // restart with stored settings.
    const bool simple = running_[reg::MonitorMode] != 0;
    QByteArray fwd, bwd;
    if (simple) {
        // Frame 0x0190 from the mailbox answered with 254 gives "0190" and "FE" here; in the other
        // mode the lines start with "FWD GW 0190" and read "BWD FE (254)". Silence adds no second
        // line.
        fwd = hex(frame, 4);
        if (reply.kind == BusReply::Answer) bwd = hex(reply.value, 2);
        else if (reply.kind == BusReply::Collision) bwd = "ERR";
    } else {
        fwd = "FWD " + QByteArray(sourceTag(source)) + " " + hex(frame, 4) + " " +
              QByteArray::fromStdString(DaliBus::describeForward(frame));
        if (reply.kind == BusReply::Answer)
            bwd = "BWD " + hex(reply.value, 2) + " (" + QByteArray::number(reply.value) + ")";
        else if (reply.kind == BusReply::Collision)
            bwd = "BWD FRAMING ERROR";
    }
    // Only printable ASCII reaches the stream: the monitor program shows bytes as characters.
    auto clean = [](QByteArray s) {
        // Bytes from 0x80 up are caught whether char is signed or not. The closing CR is added
        // afterwards, or it would be replaced too.
        for (char& c : s)
            if (c < 0x20 || c > 0x7E) c = '?';
        return s + '\r';
    };
    emit monitorLine(clean(fwd));
    if (!bwd.isEmpty()) emit monitorLine(clean(bwd));
}

// False means the frame was refused and done will not be called. In fast timing done has already
// run when this returns.
bool Gateway::schedule(std::uint16_t frame, FrameSource source, std::function<void(BusReply)> done) {
    if (queue_.size() >= kMaxQueuedJobs) return false;
    if (!realistic_) {
        // Fast timing: the exchange happens within the request that asked for it.
        BusReply r = transmitNow(frame, source);
        if (done) done(r);
        return true;
    }
    Job job;
    job.frame = frame;
    job.source = source;
    job.done = std::move(done);
    job.queuedAt = busNow();
    queue_.push_back(std::move(job));
    // With the line busy, the job now running starts the next one when it ends.
    if (!lineBusy_) startNextJob();
    return true;
}

// In realistic timing a pause takes its place in the line's queue, so frames queued later wait for
// it. The queue limit is not applied, so a pause is not refused.
void Gateway::schedulePause(double ms, std::function<void()> done) {
    if (!realistic_) {
        advanceBusClock(ms);
        if (done) done();
        return;
    }
    Job job;
    job.pause = true;
    job.pauseMs = ms;
    job.pauseDone = std::move(done);
    job.queuedAt = busNow();
    queue_.push_back(std::move(job));
    if (!lineBusy_) startNextJob();
}

// Takes one job off the queue and runs it by timers; lineBusy_ stays true until the queue is found
// empty.
void Gateway::startNextJob() {
    if (queue_.empty()) {
        lineBusy_ = false;
        return;
    }
    lineBusy_ = true;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    const int generation = lineGeneration_;
    // The exchange starts when the line came free or when it was asked for, whichever is later;
    // each step is timed from that start, so no timer's lateness carries over to the next frame.
    const double start = std::max(job.queuedAt, lineFreeAt_);
    // Rounds up so that a step is not set too early, and gives 0 for a time already past.
    auto msUntil = [this](double t) { return std::max(0, int(std::ceil(t - busNow()))); };
    if (job.pause) {
        lineFreeAt_ = start + job.pauseMs;
        QTimer::singleShot(msUntil(lineFreeAt_), Qt::PreciseTimer, this,
                           [this, generation, done = std::move(job.pauseDone)] {
            if (generation != lineGeneration_) return;
            // lineBusy_ is still true here, so a frame that done schedules is only queued and the
            // call below starts the next job exactly once.
            if (done) done();
            startNextJob();
        });
        return;
    }
    // The devices see the frame once it has been sent whole; the exchange is over when the
    // backward frame (if any) has arrived; the line is busy until then, so the end is set once the
    // reply is known.
    QTimer::singleShot(msUntil(start + kForwardMs), Qt::PreciseTimer, this,
                       [this, generation, start, msUntil, frame = job.frame, source = job.source,
                        done = std::move(job.done)]() mutable {
        // After a restart the frame does not reach the bus and done is not called.
        if (generation != lineGeneration_) return;
        BusReply r = transmitNow(frame, source, start + kForwardMs);
        // For a start at 1000 ms the gear sees the frame at 1015.8; the line is free at 1025 after
        // silence, or between 1037 and 1043 after an answer or a collision.
        const double total = r.kind == BusReply::None
                                 ? kCommandMs
                                 : kQueryMinMs + QRandomGenerator::global()->bounded(kQueryMaxMs - kQueryMinMs);
        lineFreeAt_ = start + total;
        QTimer::singleShot(msUntil(lineFreeAt_), Qt::PreciseTimer, this,
                           [this, generation, r, done = std::move(done)] {
            if (generation != lineGeneration_) return;
            if (done) done(r);
            startNextJob();
        });
    });
}

// Oldest entry first. Times are rounded to a tenth of a millisecond, 1234.56 to 1234.6, and
// "value" is present only for an answer.
nlohmann::json Gateway::frameLog() const {
    nlohmann::json out = nlohmann::json::array();
    for (const LogEntry& e : log_) {
        nlohmann::json j;
        j["t"] = double(qRound64(e.t * 10)) / 10.0;
        j["frame"] = e.frame;
        j["hex"] = hex(e.frame, 4).toStdString();
        j["source"] = sourceName(e.source);
        j["reply"] = e.reply.kind == BusReply::None     ? "none"
                     : e.reply.kind == BusReply::Answer ? "answer"
                                                        : "collision";
        if (e.reply.kind == BusReply::Answer) j["value"] = e.reply.value;
        out.push_back(std::move(j));
    }
    return out;
}

void Gateway::logLine(const QString& text) const {
    if (!verbose_) return;
    std::fprintf(stderr, "[%10.1f] %s\n", busNow(), text.toLocal8Bit().constData());
    // Flushed line by line, so the text is out at once even when stderr is redirected.
    std::fflush(stderr);
}

}  // namespace dalicfg::sim
