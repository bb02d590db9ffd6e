#pragma once
// Comparing a profile with a bus, or two profiles: devices missing, new or of another type,
// every parameter, group and scene that differs, and gear whose status reports a failure.
#include "model/TDALIProfile.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

namespace dalicfg::cli {

struct DiffSide {
    QString label;                                    // file name or connection
    std::vector<model::ProfileRecord> records;        // at most one per address
    bool compareNames = true;                         // a bus has no names of its own
    std::array<int, model::kAddressCount> status {};  // QUERY STATUS, -1 = not known

    DiffSide() { status.fill(-1); }
};

struct Difference {
    enum class Kind { Missing, New, Type, Name, Parameter, Group, Scene, LampFailure, GearFailure };
    int address = -1;
    Kind kind = Kind::Parameter;
    QString what;  // "Min", "G3", "Scene 5", ...
    QString a;     // value on side A ("" where not applicable)
    QString b;
};

// Values unknown (-1) on either side are not compared.
std::vector<Difference> Compare(const DiffSide& a, const DiffSide& b);

// The readable table (header naming both sides), or "Различий нет".
QString DiffTable(const DiffSide& a, const DiffSide& b, const std::vector<Difference>& d);
// {"a": ..., "b": ..., "equal": bool, "differences": [{"address", "kind", "what", "a", "b"}]}
QByteArray DiffJson(const DiffSide& a, const DiffSide& b, const std::vector<Difference>& d);

}  // namespace dalicfg::cli
