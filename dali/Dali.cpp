#include "dali/Dali.h"

#include "dali/DaliCommands.h"
#include "platform/Prompts.h"

#include <algorithm>

namespace dalicfg::dali {

namespace {

constexpr int kReadMemoryLocation = ReadMemoryLocation;
constexpr int kDtr0 = SpecialDtr0;
constexpr int kDtr1 = SpecialDtr1;

bool linked(int state) {
    return state == link::kTcp || state == link::kRtu || state == link::kUsb;
}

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
    if (!linked(state))
        return 0;
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return -1;
    // A frame that did not go out has no answer: the mailbox still holds the previous one.
    // The query ends unanswered as after its re-sends (a dropped link has told the user).
    if (!link_.WriteRegister(link::reg::DaliFrame, frame(commandAddress(addr), cmd), true)) {
        if (resend && linked(link_.LinkState))
            platform::prompts().showMessage(QStringLiteral("Устройство DALI не ответило"));
        return -1;
    }
    return resend ? link_.GetDaliAnswerWithResend() : link_.GetDaliAnswer();
}

void Dali::DaliSendCommand(int addr, int cmd, DaliBusState& flags) {
    if (!isShortAddress(addr) || !isByte(cmd) || !linked(link_.LinkState))
        return;
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return;
    link_.WriteRegister(link::reg::DaliFrame, frame(commandAddress(addr), cmd), true);
}

bool Dali::DaliSendCommandTwice(int addr, int cmd, DaliBusState& flags) {
    if (!isShortAddress(addr) || !isByte(cmd))
        return false;
    const int state = link_.LinkState;
    if (state == link::kEditor)
        return editor_ && editor_->BackupCommand(addr, cmd, 0) == 0;
    if (!linked(state))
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
    if (!isShortAddress(addr) || !isByte(cmd) || !isByte(value))
        return false;
    const int state = link_.LinkState;
    if (state == link::kEditor)
        return editor_ && editor_->BackupCommand(addr, cmd, value) == 0;
    if (!linked(state))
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

void Dali::DaliSendGroupConfigWithValue(int group, int cmd, int value, DaliBusState& flags) {
    if (!isGroup(group) || !isByte(cmd) || !isByte(value) || !linked(link_.LinkState))
        return;
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return;
    const auto f = frame(0x81 + 2 * group, cmd);
    link_.WriteRegister(link::reg::DaliFrame, frame(kDtr0, value), true);
    link_.WriteRegister(link::reg::DaliFrame, f, true);
    link_.WriteRegister(link::reg::DaliFrame, f, true);
}

void Dali::DaliSetArcLevel(int addr, int level, DaliBusState& flags) {
    if (!isShortAddress(addr) || !isByte(level) || !linked(link_.LinkState))
        return;
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return;
    link_.WriteRegister(link::reg::DaliFrame, frame(2 * addr, level), true);
}

void Dali::DaliSetGroupArcLevel(int group, int level, DaliBusState& flags) {
    if (!isGroup(group) || !isByte(level) || !linked(link_.LinkState))
        return;
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return;
    link_.WriteRegister(link::reg::DaliFrame, frame(0x80 + 2 * group, level), true);
}

int Dali::DaliReadMemory(int addr, int bank, int offset, DaliBusState& flags) {
    // An address beyond 63 would turn into a group or special-command address byte.
    if (!isShortAddress(addr) || !isByte(bank) || !isByte(offset) || !linked(link_.LinkState))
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
    if (!isShortAddress(addr) || !linked(link_.LinkState))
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
    if (!isByte(addressByte) || !isByte(dataByte) || !linked(link_.LinkState))
        return false;
    ExchangeLock exchange(link_.LinkLock);
    DaliCheckBusFault(flags);
    if (flags.busFault)
        return false;
    return link_.WriteRegister(link::reg::DaliFrame, frame(addressByte, dataByte), true);
}

int Dali::DaliTypeQueryWithResend(int addr, int type, int cmd) {
    if (!isShortAddress(addr) || !isByte(type) || !isByte(cmd) || !linked(link_.LinkState))
        return -1;
    const int answer = [&] {
        // One exchange on the link: nothing else may come between the enable and the query.
        std::lock_guard lock(link_.LinkLock);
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
        platform::prompts().showMessage(QStringLiteral("Устройство DALI не ответило"));
    return answer;
}

void Dali::DaliSendTypeCommand(int addr, int type, int cmd, int dtr0) {
    if (!isShortAddress(addr) || !isByte(type) || !isByte(cmd) || dtr0 > 255 ||
        !linked(link_.LinkState))
        return;
    std::lock_guard lock(link_.LinkLock);
    if (dtr0 >= 0)
        link_.WriteRegister(link::reg::DaliFrame, frame(kDtr0, dtr0), true);
    link_.WriteRegister(link::reg::DaliFrame, frame(SpecialEnableDeviceType, type), true);
    const auto f = frame(commandAddress(addr), cmd);
    link_.WriteRegister(link::reg::DaliFrame, f, true);
    link_.WriteRegister(link::reg::DaliFrame, f, true);
}

// The memory-bank readers poll register 24 themselves: 3 an answer is in register 26, 1 none
// will come, anything else is worth another attempt. In editor mode the link sends nothing and
// reads back the link-state code, so the firmware attempts simply run out.

bool Dali::DaliCheckProductCode(int addr, int code) {
    if (link_.LinkState == link::kEditor)
        return true;
    if (!isShortAddress(addr))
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
    if (!isShortAddress(addr))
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
