// Link faults and the bus fault injected into the luminaire tab's read and save at several
// points, over Modbus-TCP and over the USB programmer's serial line. Each read or save ends;
// what the tab shows is what the gear holds, or the sign of a value that got no answer or is not
// known (its exchange failed on the way), with the failure shown to the user; a failed read writes nothing to the gear, not even through the save
// that follows it; and with the fault gone the same work succeeds. Set KES_SCREENSHOT_DIR to keep
// a picture of the window after each faulted read or save.
#include "tests/kestrane/led/LedFixture.h"
#include "tests/reliability/FaultTable.h"
#include "platform/Colors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSet>
#include <QSlider>
#include <QTest>

using namespace dalicfg;
namespace kt = dalicfg::testing;
using kt::Via;

namespace {

enum class Step { Read, Save };

struct Row {
    const char* name;
    Via via;
    Step step;
    // Control command sent when the overlay's bar reaches `at`. A read advances it by 5 per
    // query (5: after the fade query, 35: after the groups, 70: after scene 4), a save by 3 per
    // command (3: after the fade time, 45: after group 7, 90: after scene 6).
    const char* fault;
    int at;
    // What the user must be told (status line or box); nullptr: the link's retries absorb the
    // fault and everything read or saved is right.
    const char* shows;
};

const char* const kLinkLost = "Соединение TCP разорвано";
const char* const kNotKnown = "A0: не считано — ";

const Row kRows[] = {
    {"TcpResetEarlyInTheRead", Via::Tcp, Step::Read, "linkfault reset 1", 5, kLinkLost},
    {"TcpResetDuringTheSave", Via::Tcp, Step::Save, "linkfault reset 1", 45, kLinkLost},
    {"TcpDropBeforeTheStatus", Via::Tcp, Step::Read, "linkfault drop 1", 35, nullptr},
    // An answer lost once is asked for again: the value is right, the link's failure is told.
    {"TcpAnswerLostOnceInTheScenes", Via::Tcp, Step::Read, "regfault 26 3", 70,
     "Ошибка чтения TCP: шлюз не отвечает"},
    // Lost on every try: not the gear's silence. The tab names the value not known and why, and
    // no box blames the gear.
    {"TcpAnswerLostInTheScenes", Via::Tcp, Step::Read, "regfault 26 9", 70,
     "A0: не считано — ответ потерян на линии связи: сцена"},
    {"TcpDelayEarlyInTheRead", Via::Tcp, Step::Read, "linkfault delay 1 700", 5, nullptr},
    {"TcpSplitDuringTheSave", Via::Tcp, Step::Save, "linkfault split 4 30", 45, nullptr},
    {"TcpBusFaultBeforeTheStatus", Via::Tcp, Step::Read, "fault on", 35,
     "A0: не считано — команда не отправлена (шина DALI неактивна или закорочена): статус"},
    {"TcpBusFaultDuringTheSave", Via::Tcp, Step::Save, "fault on", 45,
     "Запись прервана: шина DALI неактивна или закорочена"},
    {"UsbCrcEarlyInTheRead", Via::Usb, Step::Read, "linkfault crc 1", 5, nullptr},
    {"UsbCrcBurstInTheScenes", Via::Usb, Step::Read, "linkfault crc 40", 70, kNotKnown},
    {"UsbSplitEarlyInTheRead", Via::Usb, Step::Read, "linkfault split 3 30", 5, nullptr},
    {"UsbDelayInTheScenes", Via::Usb, Step::Read, "linkfault delay 1 700", 70, nullptr},
    {"UsbLostDuringTheSave", Via::Usb, Step::Save, "linkfault reset 1", 90, nullptr},
    {"UsbDropsDuringTheSave", Via::Usb, Step::Save, "linkfault drop 6", 90,
     "Ошибка записи в регистр #25 [USB]"},
};

// One LED driver of the maker whose every value differs from 0 and from the mask.
QByteArray scenario()
{
    QJsonObject scenes;
    for (int n = 0; n < 16; ++n)
        scenes[QString::number(n)] = 10 + 3 * n;
    const QJsonObject gear{{"address", 0},  {"type", 6},        {"maker", true},
                           {"firmware", "2.15"}, {"physicalMin", 85}, {"min", 100},
                           {"max", 200},    {"powerOn", 150},   {"systemFailure", 180},
                           {"fadeTime", 4}, {"fadeRate", 7},    {"groups", QJsonArray{0, 9}},
                           {"scenes", scenes}, {"level", 120}};
    return QJsonDocument(QJsonObject{{"bus", QJsonObject{{"gear", QJsonArray{gear}}}}}).toJson();
}

// The gear's values as the tab shows them.
struct Values {
    QString max, min, powerOn, failure, phMin, level, firmware;
    int fadeTime = -1, fadeRateIndex = -1;
    Qt::CheckState groups[16] = {};
    QString scenes[16];
};

QString levelText(int v) { return v > 254 ? QStringLiteral("MASK") : QString::number(v); }

Values fromGear(const QJsonObject& g)
{
    Values v;
    v.max = levelText(g["max"].toInt());
    v.min = levelText(g["min"].toInt());
    v.powerOn = levelText(g["powerOn"].toInt());
    v.failure = levelText(g["systemFailure"].toInt());
    v.phMin = QStringLiteral("Ph.min: %1").arg(g["physicalMin"].toInt());
    v.level = QString::number(g["level"].toInt());
    v.firmware = QStringLiteral("Veltrix TARO4 v") + g["firmware"].toString();
    v.fadeTime = g["fadeTime"].toInt();
    v.fadeRateIndex = g["fadeRate"].toInt() - 1;
    for (const QJsonValue& x : g["groups"].toArray())
        v.groups[x.toInt()] = Qt::Checked;
    const QJsonObject scenes = g["scenes"].toObject();
    for (int n = 0; n < 16; ++n)
        v.scenes[n] = QString::number(scenes.value(QString::number(n)).toInt(255));
    return v;
}

// What the tab shows for values the gear did not answer for (taken as the byte 255).
Values silent()
{
    Values v;
    v.max = v.min = v.powerOn = v.failure = QStringLiteral("MASK");
    v.phMin = QStringLiteral("Ph.min: --");
    v.level = QStringLiteral("255");
    v.firmware = QStringLiteral("--");
    v.fadeTime = 15;
    v.fadeRateIndex = 14;
    for (auto& g : v.groups)
        g = Qt::Checked;
    for (QString& s : v.scenes)
        s = QStringLiteral("255");
    return v;
}

// What the tab shows for values whose exchange failed on the way: not known, no value at all.
Values notKnown()
{
    Values v;
    v.max = v.min = v.powerOn = v.failure = v.level = QStringLiteral("--");
    v.phMin = QStringLiteral("Ph.min: --");
    v.firmware = QStringLiteral("--");
    for (auto& g : v.groups)
        g = Qt::PartiallyChecked;
    return v;  // fade indexes -1, scenes empty
}

class LedFaults : public kt::FaultTable<kt::LedPageTest> {
protected:
    void SetUp() override
    {
        kt::LedPageTest::SetUp();
        // Whatever boxes a fault brings are the link's own; they are counted, not scripted.
        prompts_.allow(QString::fromUtf8(kt::kNoAnswer));
        prompts_.allow(QString::fromUtf8(kLinkLost));
    }

    bool connectVia(Via via)
    {
        if (!startFor(scenario(), via))
            return false;
        QObject::connect(page().pbLEDUpdate, &QProgressBar::valueChanged, &main(), [this](int v) {
            if (fault_ && v >= at_) {
                fired_ = sim_->control(QString::fromLatin1(fault_)).startsWith("OK");
                fault_ = nullptr;
            }
        });
        if (!kt::connectThroughWindow(state(), *sim_, via))
            return false;
        search();
        main().PageControl1->setCurrentWidget(&page());
        return page().lbLEDList->count() == 1;
    }

    // The luminaire's row selected again (a new connection redraws the tabs, which clears it),
    // and the tab reading it if it no longer holds it.
    void selectLuminaire()
    {
        main().PageControl1->setCurrentWidget(&page());
        waitIdle();
        page().lbLEDList->setCurrentRow(0);
        page().lbLEDList->item(0)->setSelected(true);
        waitIdle();
        if (page().ReadLEDAddress() != 0) {
            page().bLEDRefreshClick();
            waitIdle();
        }
    }

    Values shown()
    {
        ui::LedPage& p = page();
        Values v;
        v.max = p.lLEDMax->text();
        v.min = p.lLEDMin->text();
        v.powerOn = p.lLEDPOn->text();
        v.failure = p.lLEDFail->text();
        v.phMin = p.lCGPhMin->text();
        v.level = p.lCurBr->text();
        v.firmware = p.lCG_FWver->text();
        v.fadeTime = p.cbLEDFadeTime->currentIndex();
        v.fadeRateIndex = p.cbLEDFadeRate->currentIndex();
        for (int g = 0; g < 16; ++g)
            v.groups[g] = p.cbG[g]->checkState();
        for (int n = 0; n < 16; ++n)
            v.scenes[n] = p.eScene[n]->text();
        return v;
    }

    // Compares the tab with the gear: values shown as unanswered or not known go to `masked`,
    // values that are neither the gear's nor such a sign to the returned list.
    static QStringList compare(const Values& s, const Values& g, QStringList* masked)
    {
        const Values none = silent();
        const Values unknown = notKnown();
        QStringList wrong;
        auto check = [&](const QString& what, const auto& shownValue, const auto& gear,
                         const auto& mask) {
            if (shownValue == gear)
                return;
            if (shownValue == mask)
                *masked << what;
            else
                wrong << what;
        };
        // The two signs, each in its own form: a value not known never shows the silence's 255.
        auto check2 = [&](const QString& what, const auto& shownValue, const auto& gear,
                          const auto& mask, const auto& unknownMask) {
            if (shownValue == unknownMask && shownValue != gear)
                *masked << what;
            else
                check(what, shownValue, gear, mask);
        };
        check2("max", s.max, g.max, none.max, unknown.max);
        check2("min", s.min, g.min, none.min, unknown.min);
        check2("power-on", s.powerOn, g.powerOn, none.powerOn, unknown.powerOn);
        check2("system failure", s.failure, g.failure, none.failure, unknown.failure);
        check("physical minimum", s.phMin, g.phMin, none.phMin);
        check2("actual level", s.level, g.level, none.level, unknown.level);
        check("firmware", s.firmware, g.firmware, none.firmware);
        check2("fade time", s.fadeTime, g.fadeTime, none.fadeTime, unknown.fadeTime);
        check2("fade rate", s.fadeRateIndex, g.fadeRateIndex, none.fadeRateIndex, unknown.fadeRateIndex);
        for (int half = 0; half < 2; ++half) {
            bool same = true, all = true, partly = true;
            for (int g8 = 0; g8 < 8; ++g8) {
                same &= s.groups[half * 8 + g8] == g.groups[half * 8 + g8];
                all &= s.groups[half * 8 + g8] == Qt::Checked;
                partly &= s.groups[half * 8 + g8] == Qt::PartiallyChecked;
            }
            if (!same)
                (all || partly ? *masked : wrong) << QStringLiteral("groups %1").arg(half ? "8-15" : "0-7");
        }
        for (int n = 0; n < 16; ++n)
            check2(QStringLiteral("scene %1").arg(n), s.scenes[n], g.scenes[n], none.scenes[n],
                   unknown.scenes[n]);
        return wrong;
    }

    // Fields the tab marks as its user's, not written (pink), named as compare() names them.
    QStringList markedNotWritten()
    {
        ui::LedPage& p = page();
        const QColor pinkColour = platform::fromTColor(platform::tcolor::EditedPink);
        auto pink = [&](QWidget* w) { return w->palette().color(QPalette::Base) == pinkColour; };
        QStringList out;
        const std::pair<QWidget*, const char*> fields[] = {
            {p.tbMaxLevel, "max"}, {p.tbMinLevel, "min"}, {p.tbPowerOnLevel, "power-on"},
            {p.tbSysFailureLevel, "system failure"}, {p.cbLEDFadeTime, "fade time"},
            {p.cbLEDFadeRate, "fade rate"}};
        for (const auto& [w, name] : fields)
            if (pink(w))
                out << QString::fromLatin1(name);
        for (int half = 0; half < 2; ++half)
            for (int g = 0; g < 8; ++g)
                if (pink(p.cbG[half * 8 + g])) {
                    out << QStringLiteral("groups %1").arg(half ? "8-15" : "0-7");
                    break;
                }
        for (int n = 0; n < 16; ++n)
            if (pink(p.eScene[n]))
                out << QStringLiteral("scene %1").arg(n);
        return out;
    }

    // The user's changes for a save: the maximum, group 10 and scene 7, each to a value the gear
    // does not hold yet. Returns the values the gear should hold afterwards.
    Values edit(Values v)
    {
        ui::LedPage& p = page();
        p.tbMaxLevel->setValue(v.max == QLatin1String("190") ? 200 : 190);
        p.cbG[10]->setChecked(p.cbG[10]->checkState() != Qt::Checked);
        p.eScene[7]->setText(v.scenes[7] == QLatin1String("77") ? QStringLiteral("66")
                                                                 : QStringLiteral("77"));
        v.max = p.lLEDMax->text();
        v.groups[10] = p.cbG[10]->checkState();
        v.scenes[7] = p.eScene[7]->text();
        return v;
    }

    void arm(const Row& row)
    {
        forgetShown();
        fault_ = row.fault;
        at_ = row.at;
        fired_ = false;
        clearFrames();
    }

    // Faults gone; a link the fault ended is made again as the user does.
    void recover()
    {
        clearFaultsAndReconnect();
        if (HasFatalFailure())
            return;
        selectLuminaire();
    }

    void runRow(const Row& row);

    const char* fault_ = nullptr;
    int at_ = 0;
    bool fired_ = false;
};

void LedFaults::runRow(const Row& row)
{
    ui::LedPage& p = page();
    const QJsonObject before = gear(0);
    Values expected = fromGear(before);
    if (row.step == Step::Save)
        expected = edit(expected);

    arm(row);
    if (row.step == Step::Read)
        p.bLEDRefreshClick();
    else
        p.bLEDSaveClick();
    waitIdle();
    ASSERT_TRUE(fired_) << "the fault never went in";
    const bool linkLost = row.via == Via::Tcp && QByteArray(row.fault) == "linkfault reset 1";
    EXPECT_EQ(state().link.LinkState == link::kNotConnected, linkLost);
    EXPECT_TRUE(p.pLEDUpdate->isHidden());
    EXPECT_FALSE(busy());

    // The gear holds its old values, or the user's new ones where the save reached it.
    const QJsonObject after = gear(0);
    const Values held = fromGear(after);
    const Values old = fromGear(before);
    QStringList notSaved;
    if (row.step == Step::Read) {
        EXPECT_EQ(after, before) << "a read changed the gear";
        const QStringList reads = kt::readFrames(0);
        const QSet<QString> readSet(reads.begin(), reads.end());
        for (const QString& f : frames())
            EXPECT_TRUE(readSet.contains(f)) << "frame " << f.toStdString() << " during a read";
    } else {
        EXPECT_TRUE(held.max == expected.max || held.max == old.max) << held.max.toStdString();
        EXPECT_TRUE(held.scenes[7] == expected.scenes[7] || held.scenes[7] == old.scenes[7]);
        if (held.max != expected.max)
            notSaved << "max";
        if (held.groups[10] != expected.groups[10])
            notSaved << "group 10";
        if (held.scenes[7] != expected.scenes[7])
            notSaved << "scene 7";
        for (const char* key : {"min", "powerOn", "systemFailure", "fadeTime", "fadeRate", "physicalMin"})
            EXPECT_EQ(after[key], before[key]) << key;
        for (int g = 0; g < 16; ++g)
            EXPECT_TRUE(g == 10 || held.groups[g] == old.groups[g]) << "group " << g;
        for (int n = 0; n < 16; ++n)
            EXPECT_TRUE(n == 7 || held.scenes[n] == old.scenes[n]) << "scene " << n;
    }
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        main().grab().save(QDir(dir).filePath(QString::fromLatin1(row.name) + ".png"));

    // The tab shows what the gear holds, or what got no answer, or (after a save that did not
    // get through) the user's values marked as not written; anything missing or not saved was
    // told as a failure.
    QStringList masked;
    QStringList wrong = compare(shown(), held, &masked);
    for (const QString& marked : markedNotWritten())
        if (wrong.removeAll(marked) > 0)
            notSaved << marked;
    EXPECT_TRUE(wrong.isEmpty()) << "shown as the gear's but are not: "
                                 << wrong.join(", ").toStdString();
    const QString told = failureShown();
    if (!masked.isEmpty() || !notSaved.isEmpty()) {
        EXPECT_FALSE(told.isEmpty()) << "lost without a word: "
                                     << (masked + notSaved).join(", ").toStdString();
    }
    if (row.shows) {
        EXPECT_TRUE(told.contains(QString::fromUtf8(row.shows))) << told.toStdString();
        // Values lost on the way are never laid at the gear's door.
        if (QString::fromUtf8(row.shows).startsWith(QString::fromUtf8(kNotKnown)))
            EXPECT_FALSE(told.contains(QString::fromUtf8(kt::kNoAnswer))) << told.toStdString();
    } else {
        EXPECT_TRUE(masked.isEmpty() && notSaved.isEmpty())
            << "the retries should have absorbed the fault: "
            << (masked + notSaved).join(", ").toStdString() << " | " << told.toStdString();
    }

    if (!row.shows)
        return;  // done as it should have been: nothing to recover from

    // Usable afterwards: with the fault gone a save writes what the tab holds (nothing of a
    // failed read, the user's changes once more after a failed save) and shows the gear's values.
    recover();
    if (row.step == Step::Save)
        expected = edit(fromGear(gear(0)));
    else
        expected = fromGear(before);
    errors_.clear();
    save();
    const Values final = fromGear(gear(0));
    masked.clear();
    EXPECT_TRUE(compare(final, expected, &masked).isEmpty() && masked.isEmpty())
        << "the gear does not hold what the tab held";
    EXPECT_TRUE(compare(shown(), final, &masked).isEmpty() && masked.isEmpty())
        << "after the save the tab does not show the gear";
    // What the failed read left unknown the save says it did not write; nothing else fails.
    for (const QString& e : std::as_const(errors_))
        EXPECT_TRUE(e.startsWith(QStringLiteral("Не записано (не прочитано): "))) << e.toStdString();
}

TEST_P(LedFaults, ReadAndSaveEndTellTheTruthAndLeaveTheTabUsable)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectVia(GetParam()));
    selectLuminaire();
    QStringList masked;
    ASSERT_TRUE(compare(shown(), fromGear(gear(0)), &masked).isEmpty() && masked.isEmpty());
    for (const Row& row : kRows) {
        if (row.via != GetParam())
            continue;
        SCOPED_TRACE(row.name);
        runRow(row);
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, LedFaults, ::testing::Values(Via::Tcp, Via::Usb), kt::viaName);

}  // namespace
