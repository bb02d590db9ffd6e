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
    return query(addr, cmd, flags, true);
}

int Dali::DaliQuery(int addr, int cmd, DaliBusState& flags) {
    return query(addr, cmd, flags, false);
}

int Dali::query(int addr, int cmd, DaliBusState& flags, bool resend) {
    if (!isShortAddress(addr) || !isByte(cmd))
        return -1;
    const int state = link_.LinkState;
    if (state == link::kEditor)
        return editor_ ? editor_->BackupQuery(addr, cmd) : -1;
    // Without the bus (no link, or a worker owns it) there is no answer, never a made-up 0.
    if (!onLink())
        return -1;
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return -1;
    // A frame that did not go out has no answer: the mailbox still holds the previous one.
    // The query ends unanswered as after its re-sends (a dropped link has told the user).
    if (!link_.WriteRegister(link::reg::DaliFrame, frame(commandAddress(addr), cmd), true)) {
        if (resend && onLink())
            noAnswer(addr, cmd);
        return -1;
    }
    if (!resend)
        return link_.GetDaliAnswer();
    const int answer = link_.GetDaliAnswerWithResend(false);
    // A dropped link has told the user already; the device is not to blame.
    if (answer < 0 && onLink())
        noAnswer(addr, cmd);
    return answer;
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

int Dali::DaliReadMemory(int addr, int bank, int offset, DaliBusState& flags) {
    // An address beyond 63 would turn into a group or special-command address byte.
    if (!isShortAddress(addr) || !isByte(bank) || !isByte(offset) || !onLink())
        return -1;
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return -1;
    link_.WriteRegister(link::reg::DaliFrame, frame(kDtr1, bank), true);
    link_.WriteRegister(link::reg::DaliFrame, frame(kDtr0, offset), true);
    link_.WriteRegister(link::reg::DaliFrame, frame(commandAddress(addr), kReadMemoryLocation),
                        true);
    return link_.GetDaliAnswer();
}

int Dali::DaliReadMemoryNext(int addr, DaliBusState& flags) {
    if (!isShortAddress(addr) || !onLink())
        return -1;
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return -1;
    link_.WriteRegister(link::reg::DaliFrame, frame(commandAddress(addr), kReadMemoryLocation),
                        true);
    return link_.GetDaliAnswer();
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

int Dali::DaliTypeQueryWithResend(int addr, int type, int cmd) {
    if (!isShortAddress(addr) || !isByte(type) || !isByte(cmd) || !onLink())
        return -1;
    const int answer = [&] {
        // One exchange on the link: nothing else may come between the enable and the query.
        std::lock_guard lock(link_.LinkLock);
        DaliCheckBusFault(MainDaliFlags);
        if (MainDaliFlags.busFault)
            return -1;
        const int n = std::max(1, link_.timings().retryCount);
        for (int pass = 0; pass < n; ++pass) {
            // A frame that did not go out leaves an earlier answer in the mailbox.
            if (!link_.WriteRegister(link::reg::DaliFrame, frame(SpecialEnableDeviceType, type), true)
                || !link_.WriteRegister(link::reg::DaliFrame, frame(commandAddress(addr), cmd), true))
                continue;
            for (int i = 0; i < n; ++i) {
                const int status = link_.ReadRegister(link::reg::DaliStatus);
                if (status == link::reg::DaliStatusAnswer) {
                    if (const auto answer = link_.ReadRegisterChecked(link::reg::DaliAnswer))
                        return *answer & 0xFF;
                    break;  // the answer was lost on the link: ask again
                }
                if (status == link::reg::DaliStatusNoAnswer)
                    break;
            }
        }
        return -1;
    }();
    // The box waits for the user; the link is free meanwhile.
    if (answer < 0)
        noAnswer(addr, cmd);
    return answer;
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

bool Dali::DaliCheckProductCode(int addr, int code) {
    if (link_.LinkState == link::kEditor)
        return true;
    if (!isShortAddress(addr) || !onLink())
        return false;
    ExchangeLock exchange(link_.LinkLock);
    const int attempts = link_.timings().retryCount;
    for (int i = 0; i < attempts; ++i) {
        if (!link_.WriteRegister(link::reg::DaliFrame, frame(kDtr1, 0), true)
            || !link_.WriteRegister(link::reg::DaliFrame, frame(kDtr0, 255), true)
            || !link_.WriteRegister(link::reg::DaliFrame,
                                    frame(commandAddress(addr), kReadMemoryLocation), true))
            continue;
        const int status = link_.ReadRegister(link::reg::DaliStatus);
        if (status == link::reg::DaliStatusAnswer) {
            // A failed read is no answer: its 0 would name the wrong maker.
            if (const auto answer = link_.ReadRegisterChecked(link::reg::DaliAnswer))
                return (*answer & 0xFF) == code;
            continue;
        }
        if (status == link::reg::DaliStatusNoAnswer)
            return false;
    }
    return false;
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
