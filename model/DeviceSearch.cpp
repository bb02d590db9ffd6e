#include "model/DeviceSearch.h"

#include "dali/DaliCommands.h"
#include "model/Emergency.h"
#include "platform/StatusSink.h"

#include <algorithm>
#include <map>
#include <set>

namespace dalicfg::model {

namespace {

bool LinkOpen(int state) { return state >= link::kTcp && state <= link::kEditor; }

// "A3", "A3, A4", "A3-A6": runs of three or more as a range.
QString addressRuns(const std::set<int>& addrs)
{
    QStringList parts;
    auto it = addrs.begin();
    while (it != addrs.end()) {
        const int first = *it;
        int last = first;
        auto next = std::next(it);
        while (next != addrs.end() && *next == last + 1) {
            last = *next;
            ++next;
        }
        if (last - first >= 2)
            parts << QStringLiteral("A%1-A%2").arg(first).arg(last);
        else
            for (int a = first; a <= last; ++a)
                parts << QStringLiteral("A%1").arg(a);
        it = next;
    }
    return parts.join(QStringLiteral(", "));
}

// Whether another attempt at a failed exchange can come to anything: not without the link or
// with the bus in fault.
bool worthRetrying(const dali::DaliResult& r)
{
    if (r.outcome == dali::DaliOutcome::NotSent)
        return r.why == dali::NotSentWhy::FrameLost;
    return r.outcome == dali::DaliOutcome::Lost || r.outcome == dali::DaliOutcome::Garbled;
}

}  // namespace

QString AddressRunsText(const std::vector<AddressFailure>& failures)
{
    std::set<int> addrs;
    for (const AddressFailure& f : failures)
        addrs.insert(f.addr);
    return addressRuns(addrs);
}

QString AddressFailuresText(const std::vector<AddressFailure>& failures)
{
    std::map<QString, std::set<int>> byReason;
    for (const AddressFailure& f : failures)
        byReason[f.why].insert(f.addr);
    std::vector<std::pair<int, QString>> order;
    for (const auto& [why, addrs] : byReason)
        order.emplace_back(*addrs.begin(), why);
    std::sort(order.begin(), order.end());
    QStringList parts;
    for (const auto& [first, why] : order)
        parts << QStringLiteral("%1: %2").arg(addressRuns(byReason[why]), why);
    return parts.join(QStringLiteral("; "));
}

DeviceSearch::DeviceSearch(NetworkModel& net, dali::Dali& dali) : net_(net), dali_(dali) {}

bool DeviceSearch::Start() {
    if (!LinkOpen(dali_.link().LinkState)) return false;
    if (hooks_.setProcessState) hooks_.setProcessState(true);
    auto& nd = net_.net_devices;
    for (int a = 0; a < kAddressCount; ++a)
        before_[a] = {nd.present[a], nd.short_addr[a], net_.korvis_flag[a], nd.dev_type[a], nd.name[a]};
    notKnown_.clear();
    nd.count = 0;
    for (int a = 0; a < kAddressCount; ++a) nd.ResetSlot(a);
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

void DeviceSearch::restore(int a) {
    auto& nd = net_.net_devices;
    const Slot& b = before_[a];
    nd.present[a] = b.present;
    nd.short_addr[a] = b.shortAddr;
    nd.dev_type[a] = b.type;
    nd.name[a] = b.name;
    net_.korvis_flag[a] = b.korvis;
}

void DeviceSearch::probe(int a) {
    auto& nd = net_.net_devices;
    auto& flags = dali_.MainDaliFlags;
    const int attempts = std::max(1, dali_.link().timings().retryCount);

    // Only the gateway's "no answer" makes an address empty. An exchange lost on the link is
    // asked again; one that stays lost, or garbled (more than one device answers there, so
    // the address is taken, by what is not known), leaves the slot as it was and is reported.
    dali::DaliResult t;
    for (int i = 0; i < attempts; ++i) {
        t = dali_.DaliQueryResult(a, dali::QueryDeviceType, flags);
        if (!worthRetrying(t)) break;
    }
    if (t.outcome == dali::DaliOutcome::NoAnswer) {
        net_.SetEmergencyMark(a, EmergencyMark::None, {});
        nd.ResetSlot(a);
        return;
    }
    if (!t.answered()) {
        restore(a);
        notKnown_.push_back({a, dali::DaliFailureText(t), t.outcome});
        refresh();
        return;
    }
    const int type = t.value;
    nd.present[a] = 1;
    nd.short_addr[a] = static_cast<std::uint8_t>(a);
    nd.dev_type[a] = type;
    if (IsKorvisType(type)) {
        if (dali_.link().LinkState == link::kEditor) {
            net_.korvis_flag[a] = 1;  // no memory banks to ask in editor mode: the check passes
        } else if (const dali::DaliResult code = dali_.DaliReadProductCode(a);
                   code.answered() || code.outcome == dali::DaliOutcome::NoAnswer) {
            net_.korvis_flag[a] = code.answered() && code.value == dali::kProductSensor ? 1 : 0;
        } else {
            // Whether this is the maker's sensor stays as it was known before.
            net_.korvis_flag[a] = before_[a].korvis;
            notKnown_.push_back(
                {a, QStringLiteral("код изделия не считан (%1)").arg(dali::DaliFailureText(code)),
                 code.outcome});
        }
    }

    if (!net_.NamesFromTypes && !net_.saved_names[a].isEmpty()) {
        nd.name[a] = net_.saved_names[a];
    } else {
        nd.name[a] = DefaultDeviceName(type, net_.korvis_flag[a] == 1);
        net_.saved_names[a] = nd.name[a];
    }

    // A group read that fails, whatever the reason, leaves the mask as it was.
    const dali::DaliResult lo = dali_.DaliQueryWithResendResult(a, dali::QueryGroups0To7, flags);
    if (!lo.answered()) platform::ShowStatus(QStringLiteral("Не удалось считать группы 7...0"),
                                             platform::kStatusError, true);
    const dali::DaliResult hi = dali_.DaliQueryWithResendResult(a, dali::QueryGroups8To15, flags);
    if (!hi.answered()) platform::ShowStatus(QStringLiteral("Не удалось считать группы 8...15"),
                                             platform::kStatusError, true);
    if (lo.answered() && hi.answered()) nd.group_mask[a] = hi.value * 256 + lo.value;
    // Emergency gear with a failure or a waiting test stands out in the lists.
    if (type == 1) RefreshEmergencyMark(dali_, net_, a, flags);
    else net_.SetEmergencyMark(a, EmergencyMark::None, {});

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
