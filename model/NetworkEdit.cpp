#include "model/NetworkEdit.h"

#include "dali/DaliCommands.h"
#include "platform/StatusSink.h"

#include <algorithm>

#include <optional>

namespace dalicfg::model {

namespace {

namespace d = dali;

d::DaliResult askType(d::Dali& dali, int addr, d::Listen listen = d::Listen::once())
{
    return dali.DaliAsk(addr, d::QueryDeviceType, listen, dali.MainDaliFlags);
}

void tell(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

}  // namespace

bool GroupCommand(NetworkModel& net, dali::Dali& dali, int addr, int command, QString* why)
{
    auto& flags = dali.MainDaliFlags;
    if (!dali.DaliSendConfigWithValue(addr, command, 0, flags)) {
        // Nothing to read back: the membership on the device is what it was.
        const QString text = flags.busFault
            ? QStringLiteral("Группа не изменена: шина DALI неактивна или закорочена")
            : QStringLiteral("Группа не изменена: команда не отправлена");
        platform::ShowStatus(text, platform::kStatusError, true);
        tell(why, text);
        return false;
    }
    // The view keeps the mask it had unless both halves are answered.
    const d::DaliResult lo = dali.DaliQueryWithResendResult(addr, d::QueryGroups0To7, flags);
    if (!lo.answered())
        platform::ShowStatus(QStringLiteral("Не удалось считать группы 7...0"),
                             platform::kStatusError, true);
    const d::DaliResult hi = dali.DaliQueryWithResendResult(addr, d::QueryGroups8To15, flags);
    if (!hi.answered())
        platform::ShowStatus(QStringLiteral("Не удалось считать группы 8...15"),
                             platform::kStatusError, true);
    if (!lo.answered() || !hi.answered()) {
        tell(why, QStringLiteral("Не удалось считать группы: %1")
                      .arg(d::DaliFailureText(lo.answered() ? hi : lo)));
        return false;
    }
    net.net_devices.group_mask[addr] = hi.value * 256 + lo.value;
    return true;
}

bool ChangeShortAddress(NetworkModel& net, dali::Dali& dali, int oldAddr, int newAddr)
{
    if (oldAddr < 0 || oldAddr >= kAddressCount || newAddr < 0 || newAddr >= kAddressCount
        || newAddr == oldAddr)
        return false;
    auto& flags = dali.MainDaliFlags;
    const int n = std::max(1, dali.link().timings().retryCount);

    int type = -1;
    for (int i = 0; i < n && type < 0; ++i) {
        const auto r = askType(dali, oldAddr);
        if (!r.sent())
            return false;
        if (r.answered())
            type = r.value;
    }
    if (type < 0)
        return false;

    // The free list comes from a single-look search: a device missed there must not end up
    // sharing the new address, so the address has to be heard silent first.
    bool silent = false;
    for (int i = 0; i < n && !silent; ++i) {
        const auto r = askType(dali, newAddr);
        if (!r.sent() || r.answered() || r.outcome == d::DaliOutcome::Garbled)
            return false;
        silent = r.outcome == d::DaliOutcome::NoAnswer;
    }
    if (!silent)
        return false;

    if (!dali.DaliConfigure(d::CommandAddressByte(oldAddr), d::StoreDtrAsShortAddress,
                            d::CommandAddressByte(newAddr), flags)
             .sent())
        return false;

    bool confirmed = false;
    for (int i = 0; i < n && !confirmed; ++i) {
        const auto r = askType(dali, newAddr);
        confirmed = r.answered() && r.value == type;
    }
    if (!confirmed)
        return false;

    dev_struct& nd = net.net_devices;
    nd.present[newAddr] = 1;
    nd.short_addr[newAddr] = static_cast<std::uint8_t>(newAddr);
    nd.dev_type[newAddr] = nd.dev_type[oldAddr];
    nd.name[newAddr] = nd.name[oldAddr];
    nd.group_mask[newAddr] = nd.group_mask[oldAddr];
    net.saved_names[newAddr] = nd.name[newAddr];
    // The sensor flag belongs to the device: left behind, a moved Korvis channel would show as
    // unknown and drop out of the sensor list.
    net.korvis_flag[newAddr] = net.korvis_flag[oldAddr];
    nd.ResetSlot(oldAddr);
    nd.group_mask[oldAddr] = 0;
    net.saved_names[oldAddr].clear();
    net.korvis_flag[oldAddr] = 0;
    return true;
}

bool DeleteShortAddress(NetworkModel& net, dali::Dali& dali, int addr, QString* why)
{
    if (addr < 0 || addr >= kAddressCount)
        return false;
    const auto sent = dali.DaliConfigure(d::CommandAddressByte(addr), d::StoreDtrAsShortAddress,
                                         d::NoShortAddress, dali.MainDaliFlags);
    if (!sent.sent()) {
        tell(why, QStringLiteral("Устройство не удалено: %1").arg(d::DaliFailureText(sent)));
        return false;
    }
    // The device stays in the lists until its address is heard silent: a device that ignored
    // the command, or an answer lost on the link, must not vanish from the view.
    const auto check = askType(dali, addr, d::Listen::poll(std::max(1, dali.link().timings().retryCount)));
    if (check.outcome != d::DaliOutcome::NoAnswer) {
        // The command went out: without the check's answer the device may well be gone, so it
        // is not called "not deleted".
        tell(why, check.answered() || check.outcome == d::DaliOutcome::Garbled
                      ? QStringLiteral("Устройство не удалено: оно по-прежнему отвечает по адресу %1").arg(addr)
                      : QStringLiteral("Удаление не подтверждено: %1. Выполните поиск устройств")
                            .arg(d::DaliFailureText(check)));
        return false;
    }
    net.net_devices.ResetSlot(addr);
    net.net_devices.group_mask[addr] = 0;
    net.saved_names[addr].clear();
    net.korvis_flag[addr] = 0;
    return true;
}

QString ResetDeviceName(int devType)
{
    // Sensor channels get their sensor name whether or not the product check passed.
    return DefaultDeviceName(devType, true);
}

QList<int> FreeAddresses(const NetworkModel& net)
{
    QList<int> free;
    for (int a = 0; a < kAddressCount; ++a)
        if (!net.net_devices.present[a])
            free << a;
    return free;
}

}  // namespace dalicfg::model
