// The ".dnp" profile reader. Input: the whole file. A file it accepts must hold what a load may
// commit (at most 64 devices, each address once, values in range) and must come back the same
// when written out again and read back.
#include "model/Network.h"
#include "model/TDALIProfile.h"
#include "tests/fuzz/FuzzInput.h"

#include <set>

using namespace dalicfg::model;

namespace {

bool inRange(int v, int lo, int hi) { return v == -1 || (v >= lo && v <= hi); }

bool sameRecord(const ProfileRecord& a, const ProfileRecord& b)
{
    return a.name == b.name && a.addr == b.addr && a.type == b.type && a.groupsLo == b.groupsLo
           && a.groupsHi == b.groupsHi && a.scenes == b.scenes && a.fadeTime == b.fadeTime
           && a.fadeRate == b.fadeRate && a.min == b.min && a.max == b.max
           && a.sysFailure == b.sysFailure && a.powerOn == b.powerOn && a.physMin == b.physMin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ProfileParse parse = ParseProfileFile(bytes);
    FUZZ_CHECK(parse.profile.has_value() != !parse.error.isEmpty());
    if (!parse.profile)
        return 0;
    const ParsedProfile& p = *parse.profile;
    FUZZ_CHECK(p.records.size() <= static_cast<std::size_t>(kAddressCount));
    FUZZ_CHECK(p.groupNames.has_value() == !p.records.empty());
    std::set<int> addresses;
    for (const ProfileRecord& r : p.records) {
        FUZZ_CHECK(r.addr >= 0 && r.addr < kAddressCount);
        FUZZ_CHECK(addresses.insert(r.addr).second);
        FUZZ_CHECK(inRange(r.type, 0, 255) && inRange(r.fadeTime, 0, 15) && inRange(r.fadeRate, 0, 15));
        FUZZ_CHECK(inRange(r.groupsLo, 0, 255) && inRange(r.groupsHi, 0, 255));
        for (int v : {r.min, r.max, r.sysFailure, r.powerOn, r.physMin})
            FUZZ_CHECK(inRange(v, 0, 255));
        for (int s : r.scenes)
            FUZZ_CHECK(inRange(s, 0, 255));
    }

    // A load commits it to the tables without touching a slot it does not name.
    NetworkModel net;
    ApplyProfileToNetwork(net, p);
    for (int a = 0; a < kAddressCount; ++a)
        FUZZ_CHECK((net.net_devices.present[a] != 0) == (addresses.count(a) == 1));

    const std::array<QString, kGroupCount> names = p.groupNames.value_or(std::array<QString, kGroupCount>{});
    const ProfileParse again = ParseProfileFile(BuildProfileFile(p.records, names));
    FUZZ_CHECK(again.profile.has_value());
    FUZZ_CHECK(again.profile->records.size() == p.records.size());
    for (std::size_t i = 0; i < p.records.size(); ++i)
        FUZZ_CHECK(sameRecord(again.profile->records[i], p.records[i]));
    FUZZ_CHECK(again.profile->groupNames == p.groupNames);
    return 0;
}
