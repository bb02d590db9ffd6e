/*
 * Fills the network table by probing one short address per tick. Start() needs an open link and
 * clears the table; then Tick() is called until it returns false. net_devices.count is the cursor
 * between ticks, and the tick that finds it at the end finishes the search instead of probing.
 * Each probe writes one slot and refreshes the views.
 */
#include "model/DeviceSearch.h"

#include "dali/DaliCommands.h"
#include "model/Emergency.h"
#include "platform/StatusSink.h"

namespace dalicfg::model {

namespace {

bool LinkOpen(int state) { return state >= link::kTcp && state <= link::kEditor; }

}  // namespace

DeviceSearch::DeviceSearch(NetworkModel& net, dali::Dali& dali) : net_(net), dali_(dali) {}

// Calling it during a search starts over from address 0. saved_names is left alone, which lets
// probe() give devices their names back.
bool DeviceSearch::Start() {
    if (!LinkOpen(dali_.link().LinkState)) return false;
    if (hooks_.setProcessState) hooks_.setProcessState(true);
    net_.net_devices.count = 0;
    for (int a = 0; a < kAddressCount; ++a) net_.net_devices.ResetSlot(a);
    net_.korvis_flag.fill(0);
    running_ = true;
    return true;
}

void DeviceSearch::refresh() {
    if (hooks_.refreshViews)
        hooks_.refreshViews();
    else
        net_.RebuildTables();
}

bool DeviceSearch::Tick() {
    auto& nd = net_.net_devices;
    const int a = nd.count;
    if (a >= kAddressCount) {
        // The hook runs while running() is still true. Clearing NamesFromTypes afterwards limits
        // it to this one search.
        if (hooks_.finished) hooks_.finished();
        running_ = false;
        nd.count = 0;
        net_.NamesFromTypes = false;
        refresh();
        if (hooks_.setProcessState) hooks_.setProcessState(false);
        return false;
    }
    if (hooks_.showProgress) hooks_.showProgress(a);
    if (hooks_.setProcessState) hooks_.setProcessState(true);
    probe(a);
    nd.count = static_cast<std::uint8_t>(a + 1);
    if (hooks_.showProgress) hooks_.showProgress(a + 1);
    return true;
}

void DeviceSearch::probe(int a) {
    auto& nd = net_.net_devices;
    auto& flags = dali_.MainDaliFlags;

    // Without a link the query primitives answer 0 rather than "no answer"; a link lost in the
    // middle of a search must not fill the rest of the table with phantom type-0 devices.
    const int t = LinkOpen(dali_.link().LinkState) ? dali_.DaliQuery(a, dali::QueryDeviceType, flags)
                                                   : -1;
    // Cleared before the answer is looked at, so silent gear, or gear now of another type, does
    // not keep an old mark.
    net_.SetEmergencyMark(a, EmergencyMark::None, {});
    if (t < 0) {
        nd.ResetSlot(a);
        return;
    }
    nd.present[a] = 1;
    nd.short_addr[a] = static_cast<std::uint8_t>(a);
    nd.dev_type[a] = t;
    if (IsKorvisType(t))
        net_.korvis_flag[a] = dali_.DaliCheckProductCode(a, dali::kProductSensor) ? 1 : 0;

    // A saved name wins unless NamesFromTypes is set. A generated name is saved too, so the next
    // search reuses it. The korvis flag must be settled first because the default name depends on
    // it.
    if (!net_.NamesFromTypes && !net_.saved_names[a].isEmpty()) {
        nd.name[a] = net_.saved_names[a];
    } else {
        nd.name[a] = DefaultDeviceName(t, net_.korvis_flag[a] == 1);
        net_.saved_names[a] = nd.name[a];
    }

    const int lo = dali_.DaliQueryWithResend(a, dali::QueryGroups0To7, flags);
    if (lo < 0) platform::ShowStatus(QStringLiteral("Не удалось считать группы 7...0"),
                                     platform::kStatusError, true);
    const int hi = dali_.DaliQueryWithResend(a, dali::QueryGroups8To15, flags);
    if (hi < 0) platform::ShowStatus(QStringLiteral("Не удалось считать группы 8...15"),
                                     platform::kStatusError, true);
    // Written only when both halves were read: hi 1 and lo 5 give 261, groups 0, 2 and 8.
    if (lo >= 0 && hi >= 0) nd.group_mask[a] = hi * 256 + lo;
    // Emergency gear with a failure or a waiting test stands out in the lists.
    if (t == 1) RefreshEmergencyMark(dali_, net_, a, flags);

    refresh();
}

// Continues a running search or starts one, and returns at once if that fails. A fresh run takes
// 65 ticks, the last one only to finish.
void DeviceSearch::RunToEnd(const std::function<void(int ms)>& sleepMs) {
    if (!running_ && !Start()) return;
    do {
        if (sleepMs) sleepMs(kTickMs);
    } while (Tick());
}

}  // namespace dalicfg::model
