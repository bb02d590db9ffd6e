/*
 * Compares two sets of device records address by address and turns the result into a table or
 * JSON. Compare() indexes both sides, walks the addresses upwards and collects one flat list of
 * differences, to which failures() adds the faults that each side reports. DiffTable() and
 * DiffJson() only format that list and do not compare again. The text in Difference::what links
 * the two halves, because kindText() cuts the group and scene numbers back out of it.
 */
#include "cli/ProfileDiff.h"

#include <nlohmann/json.hpp>

#include <map>

namespace dalicfg::cli {

namespace {

using Kind = Difference::Kind;

// The map points into s.records, so the side must outlive it and its vector must not change.
// Records with a negative address are left out, and of two with the same address the later one
// wins.
std::map<int, const model::ProfileRecord*> byAddress(const DiffSide& s)
{
    std::map<int, const model::ProfileRecord*> m;
    for (const model::ProfileRecord& r : s.records)
        if (r.addr >= 0)
            m[r.addr] = &r;
    return m;
}

// 255 is the DALI value MASK rather than a level, so it is shown by name.
QString level(int v)
{
    return v == 255 ? QStringLiteral("MASK") : QString::number(v);
}

QString yesNo(bool v)
{
    return v ? QStringLiteral("да") : QStringLiteral("нет");
}

// Fixed English words for the JSON, where programs match on them; the readable text comes from
// kindText(). Both switches need a new case when Kind grows.
const char* kindName(Kind k)
{
    switch (k) {
    case Kind::Missing:
        return "missing";
    case Kind::New:
        return "new";
    case Kind::Type:
        return "type";
    case Kind::Name:
        return "name";
    case Kind::Parameter:
        return "parameter";
    case Kind::Group:
        return "group";
    case Kind::Scene:
        return "scene";
    case Kind::LampFailure:
        return "lamp_failure";
    case Kind::GearFailure:
        return "gear_failure";
    }
    return "";
}

QString kindText(const Difference& d)
{
    switch (d.kind) {
    case Kind::Missing:
        return QStringLiteral("устройство отсутствует");
    case Kind::New:
        return QStringLiteral("новое устройство");
    case Kind::Type:
        return QStringLiteral("тип устройства");
    case Kind::Name:
        return QStringLiteral("имя");
    case Kind::Parameter:
        return d.what;
    case Kind::Group:
        // Drops the "G" that compareDevice() puts in front: "G3" gives "3".
        return QStringLiteral("группа %1").arg(d.what.mid(1));
    case Kind::Scene:
        // Drops the six characters of "Scene " with its space: "Scene 5" gives "5". A change to
        // that text in compareDevice() must be made here too.
        return QStringLiteral("сцена %1").arg(d.what.mid(6));
    case Kind::LampFailure:
        return QStringLiteral("отказ лампы");
    case Kind::GearFailure:
        return QStringLiteral("отказ устройства управления");
    }
    return {};
}

// Adds the differences between two records of the same address. A negative number means unknown,
// and a value unknown on either side is passed over rather than reported.
void compareDevice(int a, const model::ProfileRecord& x, const model::ProfileRecord& y, bool names,
    std::vector<Difference>& out)
{
    if (x.type != y.type && x.type >= 0 && y.type >= 0) {
        out.push_back({a, Kind::Type, QStringLiteral("Type"), QString::number(x.type),
            QString::number(y.type)});
        return;  // another device: its settings are not comparable
    }
    if (names && x.name != y.name)
        out.push_back({a, Kind::Name, QStringLiteral("Name"), x.name, y.name});
    // Pairs each name with a pointer to its field, so one loop checks them all. Another parameter
    // needs just one more line here.
    const std::pair<const char*, int model::ProfileRecord::*> params[] = {
        {"Fade_time", &model::ProfileRecord::fadeTime},
        {"Fade_rate", &model::ProfileRecord::fadeRate},
        {"Min", &model::ProfileRecord::min},
        {"Max", &model::ProfileRecord::max},
        {"Sys_failure", &model::ProfileRecord::sysFailure},
        {"Power_on", &model::ProfileRecord::powerOn},
    };
    for (const auto& [name, field] : params) {
        const int u = x.*field;
        const int v = y.*field;
        if (u >= 0 && v >= 0 && u != v)
            out.push_back({a, Kind::Parameter, QString::fromUtf8(name), level(u), level(v)});
    }
    for (int g = 0; g < model::kGroupCount; ++g) {
        // Sixteen groups are held as two masks of eight bits. Group 11 is bit 3 of groupsHi, so a
        // value of 0x08 there means the device belongs to it.
        const int mx = g < 8 ? x.groupsLo : x.groupsHi;
        const int my = g < 8 ? y.groupsLo : y.groupsHi;
        // Each half can be unknown by itself; the groups of the other half are still compared.
        if (mx < 0 || my < 0)
            continue;
        const bool inX = mx >> (g % 8) & 1;
        const bool inY = my >> (g % 8) & 1;
        if (inX != inY)
            out.push_back({a, Kind::Group, QStringLiteral("G%1").arg(g), yesNo(inX), yesNo(inY)});
    }
    for (int s = 0; s < model::kSceneCount; ++s) {
        const int u = x.scenes[s];
        const int v = y.scenes[s];
        if (u >= 0 && v >= 0 && u != v)
            out.push_back({a, Kind::Scene, QStringLiteral("Scene %1").arg(s), level(u), level(v)});
    }
}

// Reports what one side says of its own device, without looking at the other. The "да" goes in
// that side's column and the other stays empty, so a lamp that has failed on both sides gives two
// entries.
void failures(int a, const DiffSide& side, bool sideB, std::vector<Difference>& out)
{
    const int s = side.status[a];
    if (s < 0)
        return;
    const QString yes = QStringLiteral("да");
    // In the DALI status byte bit 1 is lamp failure and bit 0 is control gear failure. A status of
    // 0x03 gives both entries.
    if (s & 0x02)
        out.push_back({a, Kind::LampFailure, QStringLiteral("lamp failure"),
            sideB ? QString() : yes, sideB ? yes : QString()});
    if (s & 0x01)
        out.push_back({a, Kind::GearFailure, QStringLiteral("gear failure"),
            sideB ? QString() : yes, sideB ? yes : QString()});
}

}  // namespace

std::vector<Difference> Compare(const DiffSide& a, const DiffSide& b)
{
    std::vector<Difference> out;
    const auto ma = byAddress(a);
    const auto mb = byAddress(b);
    const bool names = a.compareNames && b.compareNames;
    // Walking the addresses rather than the maps keeps the list in address order and the index
    // into status within range. Records beyond the last address are not looked at.
    for (int addr = 0; addr < model::kAddressCount; ++addr) {
        const auto ia = ma.find(addr);
        const auto ib = mb.find(addr);
        const bool inA = ia != ma.end();
        const bool inB = ib != mb.end();
        if (inA && !inB)
            out.push_back(
                {addr, Kind::Missing, QStringLiteral("device"), yesNo(true), yesNo(false)});
        else if (!inA && inB)
            out.push_back({addr, Kind::New, QStringLiteral("device"), yesNo(false), yesNo(true)});
        else if (inA && inB)
            compareDevice(addr, *ia->second, *ib->second, names, out);
        // Outside the chain above, so a device present on one side only still has its failures
        // reported. Two sides with equal settings therefore count as different if either reports a
        // failure.
        if (inA)
            failures(addr, a, false, out);
        if (inB)
            failures(addr, b, true, out);
    }
    return out;
}

QString DiffTable(const DiffSide& a, const DiffSide& b, const std::vector<Difference>& d)
{
    if (d.empty())
        return QStringLiteral("Различий нет: %1 и %2\n").arg(a.label, b.label);
    struct Row {
        QString c[4];
    };
    std::vector<Row> rows;
    rows.push_back({{QStringLiteral("Адрес"), QStringLiteral("Различие"), QStringLiteral("A"),
        QStringLiteral("B")}});
    for (const Difference& x : d)
        rows.push_back({{QStringLiteral("A%1").arg(x.address), kindText(x),
            x.a.isEmpty() ? QStringLiteral("-") : x.a, x.b.isEmpty() ? QStringLiteral("-") : x.b}});
    // The widths come from the longest cell of each column, headings included. If that is 10
    // characters, the column takes 12 with the gap of two.
    int w[4] = {0, 0, 0, 0};
    for (const Row& r : rows)
        for (int i = 0; i < 4; ++i)
            w[i] = std::max(w[i], static_cast<int>(r.c[i].size()));
    QString text = QStringLiteral("A: %1\nB: %2\n\n").arg(a.label, b.label);
    for (const Row& r : rows) {
        QString line;
        for (int i = 0; i < 4; ++i)
            line += i < 3 ? r.c[i].leftJustified(w[i] + 2) : r.c[i];
        // Removes the padding left at the end of the line when the last cell is empty.
        text += line.trimmed() + QLatin1Char('\n');
    }
    text += QStringLiteral("\nРазличий: %1\n").arg(d.size());
    return text;
}

// ordered_json keeps the keys in the order they are added here, where the plain json type would
// sort them by name.
QByteArray DiffJson(const DiffSide& a, const DiffSide& b, const std::vector<Difference>& d)
{
    nlohmann::ordered_json doc;
    doc["a"] = a.label.toStdString();
    doc["b"] = b.label.toStdString();
    doc["equal"] = d.empty();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Difference& x : d) {
        nlohmann::ordered_json item;
        item["address"] = x.address;
        item["kind"] = kindName(x.kind);
        item["what"] = x.what.toStdString();
        // An empty value means that the side has nothing to show, which is written as null rather
        // than as an empty string.
        item["a"] = x.a.isEmpty() ? nlohmann::ordered_json(nullptr)
                                  : nlohmann::ordered_json(x.a.toStdString());
        item["b"] = x.b.isEmpty() ? nlohmann::ordered_json(nullptr)
                                  : nlohmann::ordered_json(x.b.toStdString());
        list.push_back(item);
    }
    doc["differences"] = list;
    return QByteArray::fromStdString(doc.dump(2)) + '\n';
}

}  // namespace dalicfg::cli
