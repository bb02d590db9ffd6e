#include "model/NetworkEdit.h"

#include "platform/StatusSink.h"

#include <optional>

namespace dalicfg::model {

namespace {

constexpr int kQueryDeviceType = 153;
constexpr int kQueryGroupsLow = 192;
constexpr int kQueryGroupsHigh = 193;
constexpr int kStoreDtrAsShortAddress = 128;
constexpr int kDtr0 = 0xA3;
constexpr int kNoAddress = 0xFF;

std::uint16_t frame(int addressByte, int dataByte)
{
    return static_cast<std::uint16_t>((addressByte & 0xFF) << 8 | (dataByte & 0xFF));
}

int commandAddress(int a) { return 2 * a + 1; }

// Sends one frame straight to the mailbox and reads the DALI status it left.
std::optional<int> exchange(link::Link& link, std::uint16_t f)
{
    link.WriteRegister(link::reg::DaliFrame, f, true);
    return link.ReadRegisterChecked(link::reg::DaliStatus);
}

constexpr int kStatusFramingError = 4;

}  // namespace

bool GroupCommand(NetworkModel& net, dali::Dali& dali, int addr, int command)
{
    auto& flags = dali.MainDaliFlags;
    dali.DaliSendConfigWithValue(addr, command, 0, flags);
    const int lo = dali.DaliQueryWithResend(addr, kQueryGroupsLow, flags);
    if (lo < 0)
        platform::ShowStatus(QStringLiteral("Не удалось считать группы 7...0"),
                             platform::kStatusError, true);
    const int hi = dali.DaliQueryWithResend(addr, kQueryGroupsHigh, flags);
    if (hi < 0)
        platform::ShowStatus(QStringLiteral("Не удалось считать группы 8...15"),
                             platform::kStatusError, true);
    if (lo < 0 || hi < 0)
        return false;
    net.net_devices.group_mask[addr] = hi * 256 + lo;
    return true;
}

bool ChangeShortAddress(NetworkModel& net, link::Link& link, int oldAddr, int newAddr)
{
    if (oldAddr < 0 || oldAddr >= kAddressCount || newAddr < 0 || newAddr >= kAddressCount
        || newAddr == oldAddr)
        return false;
    const int n = std::max(1, link.timings().retryCount);

    int type = -1;
    for (int i = 0; i < n && type < 0; ++i) {
        if (exchange(link, frame(commandAddress(oldAddr), kQueryDeviceType))
            == link::reg::DaliStatusAnswer) {
            if (const auto t = link.ReadRegisterChecked(link::reg::DaliAnswer))
                type = *t & 0xFF;
        }
    }
    if (type < 0)
        return false;

    // The free list comes from a single-look search: a device missed there must not end up
    // sharing the new address, so the address has to be heard silent first.
    bool silent = false;
    for (int i = 0; i < n && !silent; ++i) {
        const auto status = exchange(link, frame(commandAddress(newAddr), kQueryDeviceType));
        if (status == link::reg::DaliStatusAnswer || status == kStatusFramingError)
            return false;
        silent = status == link::reg::DaliStatusNoAnswer;
    }
    if (!silent)
        return false;

    link.WriteRegister(link::reg::DaliFrame, frame(kDtr0, commandAddress(newAddr)), true);
    const auto store = frame(commandAddress(oldAddr), kStoreDtrAsShortAddress);
    link.WriteRegister(link::reg::DaliFrame, store, true);
    link.WriteRegister(link::reg::DaliFrame, store, true);

    bool confirmed = false;
    for (int i = 0; i < n && !confirmed; ++i) {
        if (exchange(link, frame(commandAddress(newAddr), kQueryDeviceType))
            == link::reg::DaliStatusAnswer) {
            const auto t = link.ReadRegisterChecked(link::reg::DaliAnswer);
            confirmed = t && (*t & 0xFF) == type;
        }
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

void DeleteShortAddress(NetworkModel& net, link::Link& link, int addr)
{
    if (addr < 0 || addr >= kAddressCount)
        return;
    link.WriteRegister(link::reg::DaliFrame, frame(kDtr0, kNoAddress), true);
    const auto store = frame(commandAddress(addr), kStoreDtrAsShortAddress);
    link.WriteRegister(link::reg::DaliFrame, store, true);
    link.WriteRegister(link::reg::DaliFrame, store, true);
    net.net_devices.ResetSlot(addr);
    net.net_devices.group_mask[addr] = 0;
    net.saved_names[addr].clear();
    net.korvis_flag[addr] = 0;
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
