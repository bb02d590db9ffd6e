#pragma once
// The two contents the killed-write child alternates between, for the files whose bytes are
// built by the programs' own code.
#include "model/LedSettings.h"
#include "model/TDALIProfile.h"

namespace dalicfg::reliability {

// A full network (large enough that a kill lands inside the write) or a small one.
inline QByteArray profileBytes(bool second)
{
    std::vector<model::ProfileRecord> records;
    const int count = second ? 3 : model::kAddressCount;
    for (int a = 0; a < count; ++a) {
        model::ProfileRecord r;
        r.addr = a;
        r.type = 6;
        r.name = QStringLiteral("Светильник коридора %1").arg(a);
        r.groupsLo = a % 256;
        r.groupsHi = second ? 1 : 0;
        r.fadeTime = 2;
        r.fadeRate = 7;
        r.min = 85;
        r.max = 254;
        r.sysFailure = 254;
        r.powerOn = second ? 100 : 254;
        r.physMin = 85;
        for (int s = 0; s < model::kSceneCount; ++s)
            r.scenes[s] = (a + s) % 256;
        records.push_back(r);
    }
    std::array<QString, model::kGroupCount> names{};
    names[0] = QStringLiteral("Коридор");
    return model::BuildProfileFile(records, names);
}

inline model::LEDSettings ledSettings(bool second)
{
    model::LEDSettings s;
    if (second) {
        s.fadeTime = 9;
        s.maxLevel = 200;
        s.minLevel = 255;
        s.groups[3] = true;
        s.scenes[0] = 10;
    }
    return s;
}

}  // namespace dalicfg::reliability
