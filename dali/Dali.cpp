#include "dali/Dali.h"

#include "dali/DaliCommands.h"
#include "platform/Prompts.h"

#include <algorithm>

namespace dalicfg::dali {

namespace {

constexpr int kReadMemoryLocation = ReadMemoryLocation;
constexpr int kDtr0 = SpecialDtr0;
constexpr int kDtr1 = SpecialDtr1;

bool isByte(int v) { return v >= 0 && v <= 255; }
bool isShortAddress(int a) { return a >= 0 && a <= 63; }
bool isGroup(int g) { return g >= 0 && g <= 15; }

std::uint16_t frame(int addressByte, int dataByte) {
    return static_cast<std::uint16_t>(((addressByte & 0xFF) << 8) | (dataByte & 0xFF));
}

int commandAddress(int addr) { return 2 * addr + 1; }

// One DALI exchange (bus-fault check, DTR, frames, status polls, answer) holds the link from
// start to end, so a user of the link on another thread cannot put its frame between a frame
// and its answer, or between DTR0 and the command that stores it.
using ExchangeLock = std::lock_guard<std::recursive_mutex>;

}  // namespace

void Dali::DaliCheckBusFault(DaliBusState& flags) {
    // A failed read gives 0 and so counts as a healthy bus.
    flags.busFault = link_.ReadRegister(link::reg::BusFault) != 0;
}

QString DaliNotSentReason(NotSentWhy why) {
    switch (why) {
    case NotSentWhy::BusFault: return QStringLiteral("шина DALI неактивна или закорочена");
    case NotSentWhy::NoLink: return QStringLiteral("нет связи со шлюзом");
    case NotSentWhy::EditorMode: return QStringLiteral("режим редактора");
    case NotSentWhy::Refused: return QStringLiteral("неверный адрес или значение");
    case NotSentWhy::FrameLost:
    case NotSentWhy::None: break;
    }
    return QStringLiteral("ошибка связи со шлюзом");
}

QString DaliFailureText(const DaliResult& r) {
    switch (r.outcome) {
    case DaliOutcome::Answer: return {};
    case DaliOutcome::NoAnswer: return QStringLiteral("нет ответа");
    case DaliOutcome::Garbled: return QStringLiteral("ответ не распознан (ответили несколько устройств)");
    case DaliOutcome::Lost: return QStringLiteral("ответ потерян на линии связи");
    case DaliOutcome::NotSent: break;
    }
    return QStringLiteral("команда не отправлена (%1)").arg(DaliNotSentReason(r.why));
}

namespace {

// Reads the transaction status once; nothing when the read failed.
std::optional<int> readStatus(link::Link& l) { return l.ReadRegisterChecked(link::reg::DaliStatus); }

}  // namespace

DaliResult Dali::DaliExchange(const std::vector<std::uint16_t>& frames, Listen listen,
                              DaliBusState& flags) {
    const int state = link_.LinkState;
    if (state == link::kEditor)
        return DaliResult::notSent(NotSentWhy::EditorMode);
    if (!onLink())
        return DaliResult::notSent(NotSentWhy::NoLink);
    if (frames.empty())
        return DaliResult::notSent(NotSentWhy::Refused);
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return DaliResult::notSent(NotSentWhy::BusFault);

    // An exchange that collects no answer is a command; one that does is a question, unless
    // the caller says otherwise by noting the change itself.
    if (listen.kind == Listen::None)
        NoteDeviceChange();
    auto sendAll = [&] {
        for (const auto f : frames)
            if (!link_.WriteRegister(link::reg::DaliFrame, f, true))
                return false;
        return true;
    };
    if (!sendAll())
        return DaliResult::notSent(onLink() ? NotSentWhy::FrameLost
                                                           : NotSentWhy::NoLink);
    DaliResult r{DaliOutcome::NoAnswer, NotSentWhy::None, -1, -1};
    if (listen.kind == Listen::None)
        return r;

    // One round of status reads; true when it came to an end (answer, garbled, none, lost).
    auto lookFor = [&](int polls, int gap) {
        for (int i = 0; i < std::max(1, polls); ++i) {
            if (i > 0 && gap > 0 && link_.sleep)
                link_.sleep(gap);
            const auto status = readStatus(link_);
            if (!status) {
                r.outcome = DaliOutcome::Lost;
                return true;
            }
            r.status = *status;
            if (*status == link::reg::DaliStatusAnswer) {
                // A failed read of the answer is no answer: its 0 is not the device's.
                const auto a = link_.ReadRegisterChecked(link::reg::DaliAnswer);
                r.outcome = a ? DaliOutcome::Answer : DaliOutcome::Lost;
                r.value = a ? (*a & 0xFF) : -1;
                return true;
            }
            if (*status == link::reg::DaliStatusFramingError) {
                r.outcome = DaliOutcome::Garbled;
                return true;
            }
            if (*status == link::reg::DaliStatusNoAnswer) {
                r.outcome = DaliOutcome::NoAnswer;
                return true;
            }
            if (listen.kind == Listen::Once)
                break;
        }
        r.outcome = DaliOutcome::NoAnswer;
        return false;
    };

    if (listen.kind == Listen::Once || listen.kind == Listen::Poll) {
        lookFor(listen.kind == Listen::Once ? 1 : listen.polls, listen.gapMs);
        return r;
    }
    const int n = std::max(1, link_.timings().retryCount);
    const int passes = listen.polls > 0 ? listen.polls : n;
    for (int pass = 0; pass < passes; ++pass) {
        if (pass > 0 && !sendAll()) {
            // The first round went out; a re-send that did not leaves the answer unknown.
            r.outcome = DaliOutcome::Lost;
            return r;
        }
        lookFor(n, 0);
        if (r.outcome == DaliOutcome::Answer || r.outcome == DaliOutcome::Garbled)
            return r;
        if (!onLink())
            return r;  // a dropped link has told the user; the device is not to blame
    }
    return r;
}

NoAnswerBatch::NoAnswerBatch(Dali& dali) : dali_(dali), outermost_(dali.batchDepth_ == 0) {
    if (outermost_) {
        dali_.batchThread_ = std::this_thread::get_id();
        dali_.batchMisses_.clear();
    }
    ++dali_.batchDepth_;
}

NoAnswerBatch::~NoAnswerBatch() {
    --dali_.batchDepth_;
    if (!outermost_)
        return;
    dali_.batchThread_ = {};
    const auto misses = std::exchange(dali_.batchMisses_, {});
    if (misses.empty())
        return;
    QString detail = detail_;
    if (detail.isEmpty()) {
        QStringList addrs;
        for (const auto& [addr, cmd] : misses)
            if (!addrs.contains(QStringLiteral("A%1").arg(addr)))
                addrs << QStringLiteral("A%1").arg(addr);
        detail = QStringLiteral("Нет ответа от ") + addrs.join(QStringLiteral(", "));
    }
    platform::prompts().showMessage(QStringLiteral("Устройство DALI не ответило\n\r") + detail);
}

const std::vector<std::pair<int, int>>& NoAnswerBatch::misses() const { return dali_.batchMisses_; }

void Dali::noAnswer(int addr, int cmd) {
    if (batchDepth_ > 0 && batchThread_ == std::this_thread::get_id()) {
        const std::pair<int, int> miss{addr, cmd};
        if (std::find(batchMisses_.begin(), batchMisses_.end(), miss) == batchMisses_.end())
            batchMisses_.push_back(miss);
        return;
    }
    platform::prompts().showMessage(QStringLiteral("Устройство DALI не ответило"));
}

std::unique_lock<std::recursive_mutex> Dali::HoldBus() {
    if (link_.OwnedByAnotherThread())
        return {};
    return std::unique_lock<std::recursive_mutex>(link_.LinkLock);
}

DaliResult Dali::DaliAsk(int addr, int cmd, Listen listen, DaliBusState& flags) {
    if (!isShortAddress(addr) || !isByte(cmd))
        return DaliResult::notSent(NotSentWhy::Refused);
    return DaliExchange({frame(commandAddress(addr), cmd)}, listen, flags);
}

DaliResult Dali::DaliConfigure(int addressByte, int cmd, int value, DaliBusState& flags) {
    if (!isByte(addressByte) || !isByte(cmd) || !isByte(value))
        return DaliResult::notSent(NotSentWhy::Refused);
    const auto f = frame(addressByte, cmd);
    return DaliExchange({frame(kDtr0, value), f, f}, Listen::none(), flags);
}

// Every primitive: range check, then the editor or no-link branch, then the bus-fault check,
// then its frames, each a verified write of register 25 followed by the link's 25 ms pause.
// Values that would not fit their byte are refused like an address out of range, so no frame
// with a corrupted address byte can reach the bus.

int Dali::DaliQueryWithResend(int addr, int cmd, DaliBusState& flags) {
    return query(addr, cmd, flags, true).answer().value_or(-1);
}

int Dali::DaliQuery(int addr, int cmd, DaliBusState& flags) {
    return query(addr, cmd, flags, false).answer().value_or(-1);
}

DaliResult Dali::DaliQueryResult(int addr, int cmd, DaliBusState& flags) {
    return query(addr, cmd, flags, false);
}

DaliResult Dali::DaliQueryWithResendResult(int addr, int cmd, DaliBusState& flags) {
    return query(addr, cmd, flags, true);
}

DaliResult Dali::query(int addr, int cmd, DaliBusState& flags, bool resend) {
    if (!isShortAddress(addr) || !isByte(cmd))
        return DaliResult::notSent(NotSentWhy::Refused);
    if (link_.LinkState == link::kEditor) {
        if (!editor_)
            return DaliResult::notSent(NotSentWhy::EditorMode);
        // The backup holds no answer for a device or value it does not have.
        const int v = editor_->BackupQuery(addr, cmd);
        if (!isByte(v))
            return {DaliOutcome::NoAnswer, NotSentWhy::None, -1, -1};
        return {DaliOutcome::Answer, NotSentWhy::None, v, -1};
    }
    // Without the bus (no link, or a worker owns it) there is no answer, never a made-up 0; a
    // frame that did not go out has none either: the mailbox still holds the previous one.
    const auto r = resend ? queryWithResend(addr, cmd, flags) : DaliAsk(addr, cmd, Listen::once(), flags);
    // Only the device is to blame for a real silence; a lost exchange is the link's.
    if (resend && r.outcome == DaliOutcome::NoAnswer && onLink())
        noAnswer(addr, cmd);
    return r;
}

DaliResult Dali::queryWithResend(int addr, int cmd, DaliBusState& flags) {
    if (!onLink())
        return DaliResult::notSent(NotSentWhy::NoLink);
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return DaliResult::notSent(NotSentWhy::BusFault);
    const auto f = frame(commandAddress(addr), cmd);
    if (!link_.WriteRegister(link::reg::DaliFrame, f, true))
        return DaliResult::notSent(onLink() ? NotSentWhy::FrameLost : NotSentWhy::NoLink);
    // N passes of up to N status reads, the frame sent again after each pass without an answer.
    // The silence counts as the device's only when the pass could read the status.
    DaliResult r{DaliOutcome::NoAnswer, NotSentWhy::None, -1, -1};
    const int n = std::max(1, link_.timings().retryCount);
    for (int pass = 0; pass < n; ++pass) {
        bool known = false;
        for (int i = 0; i < n && onLink(); ++i) {
            const auto status = readStatus(link_);
            known = status.has_value();
            if (!status)
                continue;
            r.status = *status;
            if (*status == link::reg::DaliStatusAnswer)
                break;
        }
        if (known && r.status == link::reg::DaliStatusAnswer) {
            if (const auto a = link_.ReadRegisterChecked(link::reg::DaliAnswer))
                return {DaliOutcome::Answer, NotSentWhy::None, *a & 0xFF, r.status};
            known = false;  // the answer was lost on the link: ask again
        }
        r.outcome = known ? DaliOutcome::NoAnswer : DaliOutcome::Lost;
        if (!onLink())
            return r;  // a dropped link has told the user; the device is not to blame
        link_.WriteRegister(link::reg::DaliFrame, f, true);
    }
    return r;
}

bool Dali::DaliSendCommand(int addr, int cmd, DaliBusState& flags) {
    NoteDeviceChange();
    if (!isShortAddress(addr) || !isByte(cmd) || !onLink())
        return false;
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return false;
    return link_.WriteRegister(link::reg::DaliFrame, frame(commandAddress(addr), cmd), true);
}

bool Dali::DaliSendCommandTwice(int addr, int cmd, DaliBusState& flags) {
    NoteDeviceChange();
    if (!isShortAddress(addr) || !isByte(cmd))
        return false;
    const int state = link_.LinkState;
    if (state == link::kEditor)
        return editor_ && editor_->BackupCommand(addr, cmd, 0) == 0;
    if (!onLink())
        return false;
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return false;
    const auto f = frame(commandAddress(addr), cmd);
    // The second frame only counts right after the first: a failed first is not repeated.
    return link_.WriteRegister(link::reg::DaliFrame, f, true)
           && link_.WriteRegister(link::reg::DaliFrame, f, true);
}

bool Dali::DaliSendConfigWithValue(int addr, int cmd, int value, DaliBusState& flags) {
    NoteDeviceChange();
    if (!isShortAddress(addr) || !isByte(cmd) || !isByte(value))
        return false;
    const int state = link_.LinkState;
    if (state == link::kEditor)
        return editor_ && editor_->BackupCommand(addr, cmd, value) == 0;
    if (!onLink())
        return false;
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return false;
    const auto f = frame(commandAddress(addr), cmd);
    // Without its DTR0 the command would store whatever DTR0 held before.
    return link_.WriteRegister(link::reg::DaliFrame, frame(kDtr0, value), true)
           && link_.WriteRegister(link::reg::DaliFrame, f, true)
           && link_.WriteRegister(link::reg::DaliFrame, f, true);
}

bool Dali::DaliSendGroupConfigWithValue(int group, int cmd, int value, DaliBusState& flags) {
    NoteDeviceChange();
    if (!isGroup(group) || !isByte(cmd) || !isByte(value) || !onLink())
        return false;
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return false;
    const auto f = frame(0x81 + 2 * group, cmd);
    return link_.WriteRegister(link::reg::DaliFrame, frame(kDtr0, value), true)
           && link_.WriteRegister(link::reg::DaliFrame, f, true)
           && link_.WriteRegister(link::reg::DaliFrame, f, true);
}

bool Dali::DaliSetArcLevel(int addr, int level, DaliBusState& flags) {
    NoteDeviceChange();
    if (!isShortAddress(addr) || !isByte(level) || !onLink())
        return false;
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return false;
    return link_.WriteRegister(link::reg::DaliFrame, frame(2 * addr, level), true);
}

bool Dali::DaliSetGroupArcLevel(int group, int level, DaliBusState& flags) {
    NoteDeviceChange();
    if (!isGroup(group) || !isByte(level) || !onLink())
        return false;
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return false;
    return link_.WriteRegister(link::reg::DaliFrame, frame(0x80 + 2 * group, level), true);
}

DaliResult Dali::DaliReadMemoryResult(int addr, int bank, int offset, DaliBusState& flags) {
    // An address beyond 63 would turn into a group or special-command address byte.
    if (!isShortAddress(addr) || !isByte(bank) || !isByte(offset))
        return DaliResult::notSent(NotSentWhy::Refused);
    return DaliExchange({frame(kDtr1, bank), frame(kDtr0, offset),
                         frame(commandAddress(addr), kReadMemoryLocation)},
                        Listen::once(), flags);
}

DaliResult Dali::DaliReadMemoryNextResult(int addr, DaliBusState& flags) {
    if (!isShortAddress(addr))
        return DaliResult::notSent(NotSentWhy::Refused);
    return DaliExchange({frame(commandAddress(addr), kReadMemoryLocation)}, Listen::once(), flags);
}

int Dali::DaliReadMemory(int addr, int bank, int offset, DaliBusState& flags) {
    return DaliReadMemoryResult(addr, bank, offset, flags).answer().value_or(-1);
}

int Dali::DaliReadMemoryNext(int addr, DaliBusState& flags) {
    return DaliReadMemoryNextResult(addr, flags).answer().value_or(-1);
}

bool Dali::DaliSendFrame(int addressByte, int dataByte, DaliBusState& flags) {
    NoteDeviceChange();
    if (!isByte(addressByte) || !isByte(dataByte) || !onLink())
        return false;
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return false;
    return link_.WriteRegister(link::reg::DaliFrame, frame(addressByte, dataByte), true);
}

DaliResult Dali::DaliTypeQueryResult(int addr, int type, int cmd) {
    if (!isShortAddress(addr) || !isByte(type) || !isByte(cmd))
        return DaliResult::notSent(NotSentWhy::Refused);
    // One exchange: nothing else may come between the enable and the query, and a re-send
    // repeats both, since the enable covers one command only.
    const auto r = DaliExchange({frame(SpecialEnableDeviceType, type), frame(commandAddress(addr), cmd)},
                                Listen::resend(), MainDaliFlags);
    // The box waits for the user; the link is free meanwhile.
    if (r.outcome == DaliOutcome::NoAnswer && onLink())
        noAnswer(addr, cmd);
    return r;
}

int Dali::DaliTypeQueryWithResend(int addr, int type, int cmd) {
    return DaliTypeQueryResult(addr, type, cmd).answer().value_or(-1);
}

bool Dali::DaliSendTypeCommand(int addr, int type, int cmd, int dtr0) {
    if (!isShortAddress(addr) || !isByte(type) || !isByte(cmd) || dtr0 > 255 ||
        !onLink())
        return false;
    std::vector<std::uint16_t> frames;
    if (dtr0 >= 0)
        frames.push_back(frame(kDtr0, dtr0));
    const auto f = frame(commandAddress(addr), cmd);
    // The enable is sent once before the pair (EDT, CMD, CMD).
    frames.insert(frames.end(), {frame(SpecialEnableDeviceType, type), f, f});
    return DaliExchange(frames, Listen::none(), MainDaliFlags).sent();
}

// The memory-bank readers poll register 24 themselves: 3 an answer is in register 26, 1 none
// will come, anything else is worth another attempt. In editor mode the link sends nothing and
// reads back the link-state code, so the firmware attempts simply run out.

DaliResult Dali::DaliReadProductCode(int addr) {
    if (!isShortAddress(addr))
        return DaliResult::notSent(NotSentWhy::Refused);
    if (link_.LinkState == link::kEditor)
        return DaliResult::notSent(NotSentWhy::EditorMode);
    if (!onLink())
        return DaliResult::notSent(NotSentWhy::NoLink);
    ExchangeLock exchange(link_.LinkLock);
    DaliResult r = DaliResult::notSent(NotSentWhy::FrameLost);
    const int attempts = std::max(1, link_.timings().retryCount);
    for (int i = 0; i < attempts && onLink(); ++i) {
        if (!link_.WriteRegister(link::reg::DaliFrame, frame(kDtr1, 0), true)
            || !link_.WriteRegister(link::reg::DaliFrame, frame(kDtr0, 255), true)
            || !link_.WriteRegister(link::reg::DaliFrame,
                                    frame(commandAddress(addr), kReadMemoryLocation), true)) {
            r = DaliResult::notSent(onLink() ? NotSentWhy::FrameLost : NotSentWhy::NoLink);
            continue;
        }
        const auto status = readStatus(link_);
        if (!status) {
            r = {DaliOutcome::Lost, NotSentWhy::None, -1, -1};
            continue;
        }
        if (*status == link::reg::DaliStatusAnswer) {
            // A failed read is no answer: its 0 would name the wrong maker.
            if (const auto answer = link_.ReadRegisterChecked(link::reg::DaliAnswer))
                return {DaliOutcome::Answer, NotSentWhy::None, *answer & 0xFF, *status};
            r = {DaliOutcome::Lost, NotSentWhy::None, -1, *status};
            continue;
        }
        if (*status == link::reg::DaliStatusNoAnswer)
            return {DaliOutcome::NoAnswer, NotSentWhy::None, -1, *status};
        r = {DaliOutcome::NoAnswer, NotSentWhy::None, -1, *status};
    }
    return r;
}

bool Dali::DaliCheckProductCode(int addr, int code) {
    if (link_.LinkState == link::kEditor)
        return true;
    const auto r = DaliReadProductCode(addr);
    return r.answered() && r.value == code;
}

QString Dali::ReadFirmwareVersion(int addr) {
    QString text = QStringLiteral("--");
    if (!isShortAddress(addr) || !onLink())
        return text;
    const auto readLocation = frame(commandAddress(addr), kReadMemoryLocation);
    ExchangeLock exchange(link_.LinkLock);
    const int attempts = link_.timings().retryCount;
    for (int i = 0; i < attempts; ++i) {
        // A frame or an answer lost on the link starts the attempt again rather than showing an
        // earlier answer or the 0 of a failed read as the version.
        if (!link_.WriteRegister(link::reg::DaliFrame, frame(kDtr1, 0), true)
            || !link_.WriteRegister(link::reg::DaliFrame, frame(kDtr0, 9), true)
            || !link_.WriteRegister(link::reg::DaliFrame, readLocation, true))
            continue;
        int status = link_.ReadRegister(link::reg::DaliStatus);
        if (status == link::reg::DaliStatusNoAnswer)
            break;
        if (status != link::reg::DaliStatusAnswer)
            continue;
        const auto major = link_.ReadRegisterChecked(link::reg::DaliAnswer);
        // The device has advanced DTR0 to location 10.
        if (!major || !link_.WriteRegister(link::reg::DaliFrame, readLocation, true))
            continue;
        status = link_.ReadRegister(link::reg::DaliStatus);
        if (status == link::reg::DaliStatusAnswer) {
            const auto minor = link_.ReadRegisterChecked(link::reg::DaliAnswer);
            if (!minor)
                continue;
            text = QStringLiteral("%1.%2").arg(*major & 0xFF).arg(*minor & 0xFF);
            break;
        }
        if (status == link::reg::DaliStatusNoAnswer)
            break;
    }
    return text;
}

}  // namespace dalicfg::dali
