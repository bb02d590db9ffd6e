/*
 * Turns a description of a DALI network into an HTML page, a semicolon-separated table or a PDF,
 * and saves it. FromProfile builds a Network from a parsed profile; FromTables takes identity,
 * names and groups from the live tables, after which AddSettings can fill in levels, fades and
 * scenes. WriteReport picks the format by file extension, renders the whole report in memory and
 * only then writes it. Pdf lays out the output of Html, so a change to the page affects both,
 * while Csv builds its own rows from the same text helpers. Record values below zero count as
 * unknown.
 */
#include "report/Report.h"

#include "korvis/Korvis.h"
#include "model/ProfileJson.h"

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include <algorithm>
#include <map>

namespace dalicfg::report {

namespace {

// Stands for an unknown or absent value. csvValue compares against this same constant to produce
// an empty field, so a helper that means "unknown" has to return it unchanged.
const QString kDash = QStringLiteral("—");

// The luminaire tab's texts for fade time (index = DALI fade time) and rate (index = rate - 1).
const char* const kFadeTimes[16] = {"<0,7с", "0,7с", "1,0с", "1,4с", "2,0с", "2,8с", "4,0с",
    "5,6с", "8,0с", "11,3с", "16,0с", "22,6с", "32,0с", "45,2с", "64,0с", "90,5с"};
const char* const kFadeRates[15] = {"358 steps/s", "253 steps/s", "179 steps/s", "127 steps/s",
    "89 steps/s", "63 steps/s", "45 steps/s", "32 steps/s", "22 steps/s", "16 steps/s",
    "11,2 steps/s", "7,9 steps/s", "5,6 steps/s", "4,0 steps/s", "2,8 steps/s"};

// IEC 62386-102 status bits.
constexpr int kGearFailure = 0x01;
constexpr int kLampFailure = 0x02;

QString esc(const QString& s) { return s.toHtmlEscaped(); }

// A negative level is unknown. 255 is the DALI MASK value and not a brightness, so it is spelled
// out, while 254 prints as a plain number.
QString levelText(int v)
{
    if (v < 0)
        return kDash;
    return v == 255 ? QStringLiteral("MASK") : QString::number(v);
}

// The range is checked before the table is indexed, so -1 or 16 gives a dash. Fade time 4 gives
// "2,0с".
QString fadeTimeText(int v) { return v >= 0 && v < 16 ? QString::fromUtf8(kFadeTimes[v]) : kDash; }

// The table starts at rate 1, hence the shift by one: rate 7 reads index 6, "45 steps/s". Rate 0
// has no entry of its own and shows the text of rate 1; without that case it would index -1.
QString fadeRateText(int v)
{
    if (v < 0 || v > 15)
        return kDash;
    return QString::fromUtf8(kFadeRates[v == 0 ? 0 : v - 1]);
}

// Groups of a record: the numbers of the known halves; empty when it is in no group.
struct Groups {
    std::vector<int> member;
    // Set when the mask for groups 0 to 7 is unknown. The member list then says nothing about
    // those groups, so an empty list alone does not prove that the device is in no group.
    bool lowUnknown = false;
    bool highUnknown = false;
};

// Each half of the mask is tested only when it is known: -1 has all its bits set and would
// otherwise put the device in all eight groups of that half. Low groups are added before high
// ones, so the numbers come out ascending. groupsLo 0x05 with groupsHi 0x01 gives 0, 2, 8.
Groups groupsOf(const model::ProfileRecord& r)
{
    Groups g;
    g.lowUnknown = r.groupsLo < 0;
    g.highUnknown = r.groupsHi < 0;
    for (int b = 0; b < 8; ++b) {
        if (!g.lowUnknown && (r.groupsLo & (1 << b)))
            g.member.push_back(b);
    }
    for (int b = 0; b < 8; ++b) {
        if (!g.highUnknown && (r.groupsHi & (1 << b)))
            g.member.push_back(b + 8);
    }
    return g;
}

// With one half unknown the known numbers are still listed and the gap is named after them:
// groupsLo 0x05 and groupsHi -1 give "0, 2 (8-15 неизвестно)". Only when both halves are unknown
// is the list dropped altogether.
QString groupNumbers(const Groups& g)
{
    if (g.lowUnknown && g.highUnknown)
        return QStringLiteral("неизвестно");
    QStringList parts;
    for (int n : g.member)
        parts << QString::number(n);
    QString s = parts.isEmpty() ? kDash : parts.join(QStringLiteral(", "));
    if (g.lowUnknown)
        s += QStringLiteral(" (0-7 неизвестно)");
    if (g.highUnknown)
        s += QStringLiteral(" (8-15 неизвестно)");
    return s;
}

// Lists the scenes that hold a level, as "scene: level". Scene 0 at 254 and scene 3 at 0, with the
// rest at 255, give "0: 254; 3: 0"; level 0 is a real setting and stays in.
QString scenesText(const model::ProfileRecord& r)
{
    QStringList parts;
    bool anyKnown = false;
    for (int s = 0; s < model::kSceneCount; ++s) {
        const int v = r.scenes[s];
        // A scene at 255 counts as known although it is not listed. That separates a device that
        // takes part in no scene ("нет") from one whose scenes are all unknown (a dash).
        anyKnown = anyKnown || v >= 0;
        if (v >= 0 && v != 255)
            parts << QStringLiteral("%1: %2").arg(s).arg(v);
    }
    if (!anyKnown)
        return kDash;
    return parts.isEmpty() ? QStringLiteral("нет") : parts.join(QStringLiteral("; "));
}

// Failures named by the status answer; "исправно" without any, "—" when not asked.
QString statusText(const Network& n, const Device& d)
{
    // statusAsked speaks for the whole network, a negative status for this device alone. Only the
    // two failure bits are looked at, so "исправно" means that neither is set, whatever the other
    // bits say; 0x03 names both failures, the lamp first.
    if (!n.statusAsked || d.status < 0)
        return kDash;
    QStringList f;
    if (d.status & kLampFailure)
        f << QStringLiteral("отказ лампы");
    if (d.status & kGearFailure)
        f << QStringLiteral("отказ устройства управления");
    return f.isEmpty() ? QStringLiteral("исправно") : f.join(QStringLiteral(", "));
}

// The sign test has to come first: a status of -1 has both failure bits set and would count as a
// failed device.
bool failed(const Device& d) { return d.status >= 0 && (d.status & (kLampFailure | kGearFailure)); }

// Needs both the flag and a matching type. Html uses this one test to split devices between the
// gear table and the sensor table, so a device lands in exactly one of them; Csv uses it to choose
// the state and settings fields.
bool isSensor(const Device& d) { return d.korvis && model::IsKorvisType(d.record.type); }

// For sensors, the callers pass the record's max field, which serves as an on/off switch here
// instead of a level. A value other than the two constants, unknown included, gives a dash.
QString enabledText(int max)
{
    if (max == korvis::kOn)
        return QStringLiteral("Работает");
    if (max == korvis::kOff)
        return QStringLiteral("Отключен");
    return kDash;
}

// The settings of a multi-sensor channel as its own vocabulary reads them.
QStringList sensorSettings(const model::ProfileRecord& r)
{
    QStringList s;
    // Sensor channels keep their settings in the ordinary gear fields, and the channel type
    // decides what a field means: powerOn is a trigger threshold for motion, but a quarter of the
    // wanted illuminance for light, so 125 prints as 500 лк. Unknown fields are left out, so the
    // list can be empty.
    if (r.type == korvis::kMotionChannel) {
        if (r.powerOn >= 0)
            s << QStringLiteral("порог срабатывания: %1").arg(r.powerOn);
        if (r.fadeRate >= 0)
            s << QStringLiteral("время удержания: %1").arg(korvis::HoldTimeLabel(r.fadeRate));
        if (r.fadeTime >= 0)
            s << QStringLiteral("время перехода: %1").arg(korvis::FadeTimeLabel(r.fadeTime));
        if (r.scenes[15] >= 0)
            s << QStringLiteral("уровень при движении: %1").arg(levelText(r.scenes[15]));
    } else {
        // Here min selects the mode and is not a level. A value that is neither constant adds no
        // mode line.
        if (r.min == korvis::kOn)
            s << QStringLiteral("режим: Constant Light");
        else if (r.min == korvis::kOff)
            s << QStringLiteral("режим: пороговый");
        if (r.powerOn >= 0)
            s << QStringLiteral("требуемая освещённость: %1 лк").arg(r.powerOn * 4);
        if (r.fadeRate >= 0)
            s << QStringLiteral("частота коррекции: %1").arg(korvis::CorrRateLabel(r.fadeRate));
    }
    return s;
}

// Members of each group, by address.
std::array<std::vector<const Device*>, model::kGroupCount> membersOf(const Network& n)
{
    // The pointers refer to elements of n.devices, so they hold only while that list is neither
    // changed nor destroyed. A device in several groups appears under each of them, and members
    // follow the order of n.devices.
    std::array<std::vector<const Device*>, model::kGroupCount> m;
    for (const Device& d : n.devices)
        for (int g : groupsOf(d.record).member)
            m[g].push_back(&d);
    return m;
}

QString deviceRef(const Device& d) { return QStringLiteral("A%1").arg(d.record.addr); }

// --- HTML ---------------------------------------------------------------------------------------

const char kStyle[] = R"css(
@page { size: A4; margin: 14mm 12mm; }
body { font-family: "PT Sans", "DejaVu Sans", Arial, sans-serif; font-size: 9pt; color: #000; }
h1 { font-size: 16pt; margin: 0 0 2pt 0; color: #800000; }
h2 { font-size: 12pt; margin: 12pt 0 4pt 0; color: #800000; }
p.title { font-size: 13pt; font-weight: bold; margin: 0 0 8pt 0; }
table { border-collapse: collapse; width: 100%; margin: 0 0 4pt 0; }
table.info { width: auto; }
th, td { border: 1px solid #a0a0a4; padding: 2px 4px; vertical-align: top; text-align: left; }
th { background-color: #ececec; font-weight: bold; font-size: 8pt; }
table.info th { background-color: transparent; border: none; padding: 1px 12px 1px 0; }
table.info td { border: none; padding: 1px 0; }
thead { display: table-header-group; }
tr { page-break-inside: avoid; }
td.n { text-align: right; white-space: nowrap; }
.fail { color: #c00000; font-weight: bold; }
.note { color: #555555; }
)css";

// With escape set to false the value goes in as markup, so the caller must already have escaped
// the texts inside it. The label is escaped either way. Both texts are passed to one arg call, so
// a "%1" inside a value is not taken for a placeholder.
void infoRow(QString& h, const QString& label, const QString& value, bool escape = true)
{
    h += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n")
             .arg(esc(label), escape ? esc(value) : value);
}

// Header cells with their share of the page's width (percent), so that names get the room and
// the numbers no more than they need.
QString headRow(const std::vector<std::pair<QString, int>>& cells)
{
    // Only the width goes through arg; the text is appended afterwards, so a percent sign in a
    // header stays as it is.
    QString h = QStringLiteral("<thead><tr>");
    for (const auto& [text, width] : cells)
        h += QStringLiteral("<th width=\"%1%\">").arg(width) + esc(text) + QStringLiteral("</th>");
    return h + QStringLiteral("</tr></thead>\n");
}

// Escapes the text itself, so callers pass it raw; text escaped beforehand would show its
// entities. Content with markup such as <br> cannot go through here. A null cls gives a cell
// without a class.
QString cell(const QString& text, const char* cls = nullptr)
{
    return cls ? QStringLiteral("<td class=\"%1\">%2</td>").arg(QLatin1String(cls), esc(text))
               : QStringLiteral("<td>") + esc(text) + QStringLiteral("</td>");
}

QString dateText(const QDateTime& t) { return t.toString(QStringLiteral("dd.MM.yyyy HH:mm")); }

}  // namespace

// --- building the network -------------------------------------------------------------------

GatewayIdentity IdentityFromRegisters(int typeCode, const link::RegisterImageArray& image,
                                      const QString& connection)
{
    GatewayIdentity g;
    g.model = link::deviceNameText(typeCode);
    g.kind = link::deviceKindText(typeCode);
    g.firmware = link::firmwareVersionText(image[link::reg::FirmwareVersion]);
    g.hardware = link::hardwareVersionText(image[link::reg::HardwareVersion]);
    // For other device types mac and ip stay empty, and Html then leaves out their rows.
    if (link::isGateway(typeCode)) {
        g.mac = link::macText(image);
        g.ip = link::dottedText(image[link::reg::Ip0], image[link::reg::Ip1]);
    }
    g.connection = connection;
    return g;
}

// Takes the records as they are, settings included. Group names are optional in a profile; without
// them the Network keeps its initial ones.
Network FromProfile(const model::ParsedProfile& profile)
{
    Network n;
    n.created = QDateTime::currentDateTime();
    for (const model::ProfileRecord& r : profile.records) {
        // Drops records without a valid DALI address, as the report refers to devices by address.
        if (r.addr < 0 || r.addr >= model::kAddressCount)
            continue;
        Device d;
        d.record = r;
        d.korvis = model::IsKorvisType(r.type);  // as a profile load flags them
        n.devices.push_back(d);
    }
    // The report prints devices in list order, so they are put in address order here. std::sort is
    // not stable: two records with the same address both stay, in no guaranteed order.
    std::sort(n.devices.begin(), n.devices.end(),
        [](const Device& a, const Device& b) { return a.record.addr < b.record.addr; });
    if (profile.groupNames)
        n.groupNames = *profile.groupNames;
    return n;
}

// Walks the tables by address, so the result needs no sorting. Levels, fades and scenes are not
// filled in here and keep the record's initial values until AddSettings supplies them.
Network FromTables(const model::NetworkModel& net)
{
    Network n;
    n.created = QDateTime::currentDateTime();
    const model::dev_struct& t = net.net_devices;
    for (int a = 0; a < model::kAddressCount; ++a) {
        // A slot counts only if it is marked present and its type is known; -1 marks an unknown
        // type.
        if (!t.present[a] || t.dev_type[a] == -1)
            continue;
        Device d;
        d.record.addr = a;
        d.record.type = t.dev_type[a];
        d.record.name = t.name[a];
        // Splits the group mask into the two bytes a record uses: 0x0102 gives groupsLo 0x02 and
        // groupsHi 0x01, that is groups 1 and 8.
        d.record.groupsLo = t.group_mask[a] & 0xFF;
        d.record.groupsHi = (t.group_mask[a] >> 8) & 0xFF;
        d.korvis = net.korvis_flag[a] == 1;
        n.devices.push_back(d);
    }
    n.groupNames = net.group_list.group_name;
    return n;
}

// Copies settings only: name, groups and the sensor flag of the network's own devices stay as they
// are, and records without a matching device add nothing. If several records match one device, the
// last one wins.
void AddSettings(Network& network, const model::ParsedProfile& settings)
{
    for (Device& d : network.devices) {
        for (const model::ProfileRecord& r : settings.records) {
            // The type must match as well as the address, so settings saved for a different kind
            // of device at the same address are not shown as this one's.
            if (r.addr != d.record.addr || r.type != d.record.type)
                continue;
            model::ProfileRecord& m = d.record;
            m.scenes = r.scenes;
            m.fadeTime = r.fadeTime;
            m.fadeRate = r.fadeRate;
            m.min = r.min;
            m.max = r.max;
            m.sysFailure = r.sysFailure;
            m.powerOn = r.powerOn;
            m.physMin = r.physMin;
        }
    }
}

QString GroupLabel(int group, const QString& name) { return model::GroupTitle(group, name); }

QString KindText(const Device& d) { return model::DefaultDeviceName(d.record.type, d.korvis); }

// --- formats ----------------------------------------------------------------------------------

std::optional<Format> FormatOf(const QString& path)
{
    // Only the part after the last dot counts, in either case: "net.v2.PDF" is a PDF. A name
    // without an extension gives nullopt, which WriteReport turns into an error message.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("html") || ext == QLatin1String("htm"))
        return Format::Html;
    if (ext == QLatin1String("pdf"))
        return Format::Pdf;
    if (ext == QLatin1String("csv"))
        return Format::Csv;
    return std::nullopt;
}

QString UnknownFormatMessage(const QString& path)
{
    return QStringLiteral("неизвестный формат отчёта: %1 (файл должен оканчиваться на .html, "
                          ".pdf или .csv)")
        .arg(path);
}

// Appends the page from top to bottom to one string. The lists of failures, group members, gear
// and sensors hold pointers into n.devices, so n must not change while this runs.
QString Html(const Network& n)
{
    const QString title = n.title.trimmed();
    QString h;
    h += QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n");
    h += QStringLiteral("<title>Отчёт о сети DALI%1</title>\n")
             .arg(title.isEmpty() ? QString() : QStringLiteral(": ") + esc(title));
    h += QStringLiteral("<style>") + QString::fromUtf8(kStyle) + QStringLiteral("</style>\n");
    h += QStringLiteral("</head>\n<body>\n<h1>Отчёт о сети DALI</h1>\n");
    if (!title.isEmpty())
        h += QStringLiteral("<p class=\"title\">") + esc(title) + QStringLiteral("</p>\n");

    h += QStringLiteral("<table class=\"info\">\n");
    infoRow(h, QStringLiteral("Объект"), title.isEmpty() ? kDash : title);
    infoRow(h, QStringLiteral("Дата"), dateText(n.created));
    infoRow(h, QStringLiteral("Источник"), n.source.isEmpty() ? kDash : n.source);
    if (n.gateway) {
        const GatewayIdentity& g = *n.gateway;
        infoRow(h, QStringLiteral("Устройство связи"),
            g.kind.isEmpty() ? g.model : QStringLiteral("%1 (%2)").arg(g.model, g.kind));
        infoRow(h, QStringLiteral("Версия прошивки"), g.firmware);
        if (!g.hardware.isEmpty())
            infoRow(h, QStringLiteral("Аппаратная версия"), g.hardware);
        if (!g.ip.isEmpty())
            infoRow(h, QStringLiteral("IP-адрес"), g.ip);
        if (!g.mac.isEmpty())
            infoRow(h, QStringLiteral("MAC-адрес"), g.mac);
        // The connection gets a row only when it adds something to the source row above.
        if (!g.connection.isEmpty() && g.connection != n.source)
            infoRow(h, QStringLiteral("Подключение"), g.connection);
    }
    h += QStringLiteral("</table>\n");

    // Summary.
    std::map<QString, int> byKind;
    int luminaires = 0, motion = 0, light = 0, unknown = 0;
    std::vector<const Device*> failures;
    for (const Device& d : n.devices) {
        // The map keeps its keys sorted, so the kinds come out in text order and not in the order
        // of the addresses.
        ++byKind[KindText(d)];
        switch (model::CountKindOf(d.record.type)) {
        case model::CountKind::Luminaire: ++luminaires; break;
        case model::CountKind::MotionSensor: ++motion; break;
        case model::CountKind::LightSensor: ++light; break;
        case model::CountKind::None: ++unknown; break;
        }
        if (failed(d))
            failures.push_back(&d);
    }
    const auto members = membersOf(n);
    int usedGroups = 0, namedGroups = 0;
    for (int g = 0; g < model::kGroupCount; ++g) {
        // A bool adds 0 or 1. Named groups are counted whether or not they have members, so the
        // second number can be larger than the first.
        usedGroups += !members[g].empty();
        namedGroups += !n.groupNames[g].isEmpty();
    }
    h += QStringLiteral("<h2>Сводка</h2>\n<table class=\"info\">\n");
    infoRow(h, QStringLiteral("Устройств всего"), QString::number(n.devices.size()));
    infoRow(h, QStringLiteral("Светильников"), QString::number(luminaires));
    infoRow(h, QStringLiteral("Датчиков движения"), QString::number(motion));
    infoRow(h, QStringLiteral("Датчиков освещённости"), QString::number(light));
    if (unknown > 0)
        infoRow(h, QStringLiteral("Неизвестных устройств"), QString::number(unknown));
    QStringList kinds;
    for (const auto& [kind, count] : byKind)
        kinds << QStringLiteral("%1: %2").arg(esc(kind)).arg(count);
    // Goes in unescaped because of the <br> separators, which is why each kind was escaped when
    // the list was built.
    infoRow(h, QStringLiteral("По типам"), kinds.isEmpty() ? kDash : kinds.join(QStringLiteral("<br>")),
        false);
    infoRow(h, QStringLiteral("Групп с устройствами"),
        QStringLiteral("%1 (с названием: %2)").arg(usedGroups).arg(namedGroups));
    QString failText;
    // Tested before the failure list, so that a network whose status was never requested is not
    // reported as having no failures.
    if (!n.statusAsked) {
        failText = QStringLiteral("<span class=\"note\">не проверялись (состояние устройств не "
                                  "запрашивалось)</span>");
    } else if (failures.empty()) {
        failText = QStringLiteral("нет");
    } else {
        QStringList f;
        for (const Device* d : failures)
            f << QStringLiteral("%1 %2: %3").arg(deviceRef(*d), esc(d->record.name),
                     esc(statusText(n, *d)));
        failText = QStringLiteral("<span class=\"fail\">%1</span>").arg(f.join(QStringLiteral("<br>")));
    }
    infoRow(h, QStringLiteral("Отказы"), failText, false);
    if (n.emergencyAsked && !n.emergency.empty()) {
        // Indexed by the numeric value of EmergencyHealth, so its values must run from 0 to 3 in
        // the order of the labels below: healthy, failed, test overdue, no answer. A new value or
        // a new order needs a change here too.
        int counts[4] = {};
        for (const model::EmergencyGear& g : n.emergency)
            ++counts[static_cast<int>(model::AssessEmergency(g))];
        infoRow(h, QStringLiteral("Аварийные светильники"),
            QStringLiteral("%1: исправно %2, отказ %3, тест просрочен %4, нет ответа %5")
                .arg(n.emergency.size())
                .arg(counts[0])
                .arg(counts[1])
                .arg(counts[2])
                .arg(counts[3]));
    }
    h += QStringLiteral("</table>\n");

    // Control gear.
    h += QStringLiteral("<h2>Устройства</h2>\n");
    std::vector<const Device*> gear;
    for (const Device& d : n.devices)
        if (!isSensor(d))
            gear.push_back(&d);
    if (gear.empty()) {
        h += QStringLiteral("<p class=\"note\">Нет устройств.</p>\n");
    } else {
        // QTextDocument, which lays out this same HTML for the PDF, supports only a subset of CSS,
        // so the border, spacing and width attributes matter beside the style sheet.
        h += QStringLiteral("<table class=\"grid\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                            "width=\"100%\">\n");
        // The twelve widths add up to 100 percent, and the columns must stay in the order of the
        // cells appended in the loop below.
        h += headRow({{QStringLiteral("Адрес"), 6}, {QStringLiteral("Тип"), 12},
            {QStringLiteral("Имя"), 18}, {QStringLiteral("Группы"), 7}, {QStringLiteral("Мин."), 5},
            {QStringLiteral("Макс."), 6}, {QStringLiteral("При сбое"), 6},
            {QStringLiteral("При вкл."), 6}, {QStringLiteral("Физ. мин."), 5},
            {QStringLiteral("Переход"), 10}, {QStringLiteral("Сцены"), 10},
            {QStringLiteral("Состояние"), 9}});
        h += QStringLiteral("<tbody>\n");
        for (const Device* d : gear) {
            const model::ProfileRecord& r = d->record;
            QString fade = kDash;
            // One known half is enough to show the pair: fadeTime 4 with fadeRate -1 gives "2,0с /
            // —". When both are unknown, a single dash remains.
            if (r.fadeTime >= 0 || r.fadeRate >= 0)
                fade = fadeTimeText(r.fadeTime) + QStringLiteral(" / ") + fadeRateText(r.fadeRate);
            h += QStringLiteral("<tr>") + cell(deviceRef(*d), "n")
                + cell(KindText(*d)) + cell(r.name)
                + cell(groupNumbers(groupsOf(r))) + cell(levelText(r.min), "n")
                + cell(levelText(r.max), "n") + cell(levelText(r.sysFailure), "n")
                + cell(levelText(r.powerOn), "n") + cell(levelText(r.physMin), "n") + cell(fade)
                + cell(scenesText(r)) + cell(statusText(n, *d), failed(*d) ? "fail" : nullptr)
                + QStringLiteral("</tr>\n");
        }
        h += QStringLiteral("</tbody></table>\n");
    }

    // Emergency lighting, with the results of the last tests.
    if (n.emergencyAsked && !n.emergency.empty()) {
        h += QStringLiteral("<h2>Аварийное освещение</h2>\n");
        h += QStringLiteral("<table class=\"grid\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                            "width=\"100%\">\n");
        h += headRow({{QStringLiteral("Адрес"), 6}, {QStringLiteral("Имя"), 11},
            {QStringLiteral("Состояние"), 10}, {QStringLiteral("Отказы"), 17},
            {QStringLiteral("Батарея"), 11}, {QStringLiteral("Номинал"), 8},
            {QStringLiteral("Тест продолж."), 9}, {QStringLiteral("Функц. тест"), 10},
            {QStringLiteral("След. функц."), 9}, {QStringLiteral("След. продолж."), 9}});
        h += QStringLiteral("<tbody>\n");
        for (const model::EmergencyGear& g : n.emergency) {
            QString name;
            // Emergency gear carries only its address, so the name is looked up among the devices;
            // without a device at that address the cell stays empty.
            for (const Device& d : n.devices)
                if (d.record.addr == g.address)
                    name = d.record.name;
            const model::EmergencyHealth health = model::AssessEmergency(g);
            const QStringList failures = g.failure ? model::EmergencyFailureTexts(*g.failure) : QStringList();
            // Status bit 0x04 decides whether the duration result is shown; without it, or without
            // a status at all, the stored number is not presented as a result.
            const QString lastDuration = g.status && (*g.status & 0x04)
                ? model::EmergencyMinutesText(g.durationResult) : QStringLiteral("нет данных");
            // The order of the tests matters: status and failure may both be absent and are
            // dereferenced only after the first test. Then bit 0x02 of the status tells whether
            // there is a result, and only then does bit 0x40 of the failure byte count. Status
            // 0x02 with failure 0x40 gives "не пройден"; status 0x00 gives "нет данных" whatever
            // the failure byte holds.
            const QString function = !g.status || !g.failure ? QStringLiteral("неизвестно")
                : !(*g.status & 0x02)                         ? QStringLiteral("нет данных")
                : (*g.failure & 0x40)                         ? QStringLiteral("не пройден")
                                                              : QStringLiteral("пройден");
            h += QStringLiteral("<tr>") + cell(QStringLiteral("A%1").arg(g.address), "n") + cell(name)
                + cell(model::EmergencyHealthText(health).toLower(),
                       health == model::EmergencyHealth::Healthy ? nullptr : "fail")
                + cell(!g.failure ? QStringLiteral("неизвестно")
                           : failures.isEmpty() ? QStringLiteral("нет") : failures.join(QStringLiteral(", ")))
                + cell(model::EmergencyBatteryText(g)) + cell(model::EmergencyMinutesText(g.ratedDuration))
                + cell(lastDuration) + cell(function)
                + cell(model::EmergencyNextTestText(g.nextFunction, g.functionInterval))
                + cell(model::EmergencyNextTestText(g.nextDuration, g.durationInterval))
                + QStringLiteral("</tr>\n");
        }
        h += QStringLiteral("</tbody></table>\n");
    }

    // Groups.
    h += QStringLiteral("<h2>Группы</h2>\n");
    // Named groups are tested too, because a group with a name but no members still gets a row
    // below.
    if (usedGroups == 0 && namedGroups == 0) {
        h += QStringLiteral("<p class=\"note\">Ни одно устройство не входит в группы.</p>\n");
    } else {
        h += QStringLiteral("<table class=\"grid\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                            "width=\"100%\">\n");
        h += headRow({{QStringLiteral("Группа"), 7}, {QStringLiteral("Название"), 25},
            {QStringLiteral("Устройств"), 8}, {QStringLiteral("Участники"), 60}});
        h += QStringLiteral("<tbody>\n");
        for (int g = 0; g < model::kGroupCount; ++g) {
            if (members[g].empty() && n.groupNames[g].isEmpty())
                continue;
            QStringList who;
            for (const Device* d : members[g])
                who << QStringLiteral("%1 %2").arg(deviceRef(*d), d->record.name);
            h += QStringLiteral("<tr>") + cell(QString::number(g), "n")
                + cell(GroupLabel(g, n.groupNames[g]))
                + cell(QString::number(members[g].size()), "n")
                + cell(who.isEmpty() ? kDash : who.join(QStringLiteral("; ")))
                + QStringLiteral("</tr>\n");
        }
        h += QStringLiteral("</tbody></table>\n");
    }

    // Sensors.
    std::vector<const Device*> sensors;
    for (const Device& d : n.devices)
        if (isSensor(d))
            sensors.push_back(&d);
    if (!sensors.empty()) {
        h += QStringLiteral("<h2>Датчики Korvis</h2>\n");
        h += QStringLiteral("<table class=\"grid\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                            "width=\"100%\">\n");
        h += headRow({{QStringLiteral("Адрес"), 6}, {QStringLiteral("Канал"), 12},
            {QStringLiteral("Имя"), 24}, {QStringLiteral("Группы"), 10},
            {QStringLiteral("Состояние"), 10}, {QStringLiteral("Настройки"), 38}});
        h += QStringLiteral("<tbody>\n");
        for (const Device* d : sensors) {
            const model::ProfileRecord& r = d->record;
            const QStringList s = sensorSettings(r);
            // The lines are joined with <br>, which cell() would escape, so each line is escaped
            // here and the table cell is written by hand.
            QStringList escaped;
            for (const QString& line : s)
                escaped << esc(line);
            h += QStringLiteral("<tr>") + cell(deviceRef(*d), "n")
                + cell(r.type == korvis::kMotionChannel ? QStringLiteral("движение (PIR)")
                                                         : QStringLiteral("освещённость"))
                + cell(r.name) + cell(groupNumbers(groupsOf(r))) + cell(enabledText(r.max))
                + QStringLiteral("<td>%1</td>")
                      .arg(escaped.isEmpty() ? kDash : escaped.join(QStringLiteral("<br>")))
                + QStringLiteral("</tr>\n");
        }
        h += QStringLiteral("</tbody></table>\n");
    }
    h += QStringLiteral("<p class=\"note\">Kestrane, %1</p>\n</body>\n</html>\n")
             .arg(esc(dateText(n.created)));
    return h;
}

namespace {

// One CSV field: quoted when it holds the separator, a quote or a line break; text a spreadsheet
// would run as a formula gets a leading apostrophe.
QString csvField(const QString& v, bool text)
{
    // The apostrophe goes in before the quoting, so it ends up inside the quotes. For example
    // =A;"B" becomes "'=A;""B""". Pass text as false for plain numbers and fixed headers, which
    // need no apostrophe.
    QString s = v;
    if (text && !s.isEmpty()
        && QStringLiteral("=+-@\t\r").contains(s.front()))
        s.prepend(QLatin1Char('\''));
    if (s.contains(QLatin1Char(';')) || s.contains(QLatin1Char('"'))
        || s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair is added; the other way round, the outer
        // quotes would be doubled as well.
        s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        s = QLatin1Char('"') + s + QLatin1Char('"');
    }
    return s;
}

// Only a field that is exactly the dash becomes empty. A dash followed by a note on unknown groups
// is kept.
QString csvValue(const QString& v) { return v == kDash ? QString() : v; }

}  // namespace

// Writes one row per device, gear and sensors in the same table. The row is built separately from
// the header, so a new column has to be added to both, at the same position.
QByteArray Csv(const Network& n)
{
    QStringList header = {QStringLiteral("Адрес"), QStringLiteral("Тип DALI"),
        QStringLiteral("Вид"), QStringLiteral("Имя"), QStringLiteral("Группы"),
        QStringLiteral("Названия групп"), QStringLiteral("Мин. уровень"),
        QStringLiteral("Макс. уровень"), QStringLiteral("Уровень при сбое"),
        QStringLiteral("Уровень при включении"), QStringLiteral("Физ. минимум"),
        QStringLiteral("Время перехода"), QStringLiteral("Скорость перехода")};
    for (int s = 0; s < model::kSceneCount; ++s)
        header << QStringLiteral("Сцена %1").arg(s);
    header << QStringLiteral("Состояние") << QStringLiteral("Настройки датчика");

    QString out;
    QStringList fields;
    for (const QString& h : header)
        fields << csvField(h, false);
    out += fields.join(QLatin1Char(';')) + QStringLiteral("\r\n");
    for (const Device& d : n.devices) {
        const model::ProfileRecord& r = d.record;
        const Groups g = groupsOf(r);
        QStringList names;
        for (int m : g.member)
            names << GroupLabel(m, n.groupNames[m]);
        QStringList row;
        row << QString::number(r.addr) << QString::number(r.type) << csvField(KindText(d), true)
            << csvField(r.name, true) << csvField(csvValue(groupNumbers(g)), true)
            << csvField(names.join(QStringLiteral("; ")), true)
            << csvField(csvValue(levelText(r.min)), false)
            << csvField(csvValue(levelText(r.max)), false)
            << csvField(csvValue(levelText(r.sysFailure)), false)
            << csvField(csvValue(levelText(r.powerOn)), false)
            << csvField(csvValue(levelText(r.physMin)), false)
            << csvField(csvValue(fadeTimeText(r.fadeTime)), true)
            << csvField(csvValue(fadeRateText(r.fadeRate)), true);
        // Each scene has its own column, so 255 appears as MASK here, whereas scenesText leaves
        // such scenes out.
        for (int s = 0; s < model::kSceneCount; ++s)
            row << csvField(csvValue(levelText(r.scenes[s])), false);
        // For a sensor the state column tells whether it is switched on, taken from max; for other
        // devices it holds the failures from the status answer.
        row << csvField(csvValue(isSensor(d) ? enabledText(r.max) : statusText(n, d)), true)
            << csvField(isSensor(d) ? sensorSettings(r).join(QStringLiteral(", ")) : QString(),
                   true);
        out += row.join(QLatin1Char(';')) + QStringLiteral("\r\n");
    }
    // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding; without it the Cyrillic text may be read in a local code page.
    return QByteArray("\xEF\xBB\xBF", 3) + out.toUtf8();
}

// Needs a QGuiApplication for its fonts and text layout. It does not check for one itself;
// WriteReport does so before calling.
QByteArray Pdf(const Network& n)
{
    // The buffer writes straight into this array. The inner block ends the document first and then
    // the writer, before the buffer is closed and the bytes are returned.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
            QMarginsF(12, 14, 12, 14), QPageLayout::Millimeter));
        // Has to be set before the page size is computed in pixels below. A4 less the margins is
        // 186 by 269 mm, roughly 2200 by 3180 pixels at 300 dpi.
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("Kestrane"));
        writer.setTitle(n.title.trimmed().isEmpty()
                ? QStringLiteral("Отчёт о сети DALI")
                : QStringLiteral("Отчёт о сети DALI: %1").arg(n.title.trimmed()));
        // Laid out on the writer itself, page by page in its printable area: left to itself
        // print() would add margins of its own and squeeze the tables.
        QTextDocument doc;
        // Makes the layout measure fonts at the writer's resolution. With screen metrics the text
        // would not fit a page size given in the writer's pixels.
        doc.documentLayout()->setPaintDevice(&writer);
        QFont font(QStringLiteral("PT Sans"));
        font.setPointSizeF(9);
        doc.setDefaultFont(font);
        doc.setDocumentMargin(0);
        doc.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
        doc.setHtml(Html(n));
        doc.print(&writer);
    }
    buffer.close();
    return bytes;
}

// Returns false with a message in error, which may be null; on success error is left untouched.
// The format is settled first, so an unknown extension costs no rendering and touches no file.
bool WriteReport(const QString& path, const Network& network, QString* error)
{
    const std::optional<Format> format = FormatOf(path);
    if (!format) {
        if (error)
            *error = UnknownFormatMessage(path);
        return false;
    }
    QByteArray bytes;
    switch (*format) {
    case Format::Html:
        bytes = Html(network).toUtf8();
        break;
    case Format::Csv:
        bytes = Csv(network);
        break;
    case Format::Pdf:
        // The cast also yields null when there is no application object at all, so a console
        // program gets an error message instead of a crash in the font code. HTML and CSV do not
        // need this.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            if (error)
                *error = QStringLiteral("PDF не может быть создан без графической подсистемы");
            return false;
        }
        bytes = Pdf(network);
        // Pdf reports no errors of its own, so the signature at the start of the data is the test;
        // an empty result fails it too.
        if (!bytes.startsWith("%PDF")) {
            if (error)
                *error = QStringLiteral("не удалось создать PDF");
            return false;
        }
        break;
    }
    QString why;
    // Reached only with a complete report in memory, so a failed rendering leaves an existing file
    // at this path as it was.
    if (!model::profile::WriteWhole(path, bytes, &why)) {
        if (error)
            *error = QStringLiteral("не удалось записать файл %1: %2").arg(path, why);
        return false;
    }
    return true;
}

}  // namespace dalicfg::report
