// Replacement against gateway-sim when the bus or the link fails part-way: the report says what
// was done to every device, and a device whose settings were cut short is reported as such.
#include "dali/Dali.h"
#include "link/Lexic.h"
#include "model/Replacement.h"
#include "model/TDALIProfile.h"
#include "platform/testing/RecordingStatusSink.h"
#include "platform/testing/ScriptedPrompts.h"
#include "tests/fixtures/sim/RequireSim.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace dalicfg;
namespace kt = dalicfg::testing;
using State = model::ReplacementItem::State;

namespace {

const char* const kScenario = R"({
  "bus": { "gear": [
    { "address": 0, "type": 6, "min": 20, "max": 200, "groups": [0] },
    { "address": 1, "type": 6, "min": 30, "max": 180, "groups": [1, 12], "scenes": {"1": 77} },
    { "address": 2, "type": 6, "min": 50, "max": 160, "groups": [3], "powerOn": 100 }
  ] }
})";

struct Rig {
    kt::ScriptedPrompts prompts;
    kt::RecordingStatusSink status;
    QTemporaryDir dir;
    link::Link link;
    dali::Dali dali{link};
    std::unique_ptr<kt::SimProcess> sim;
    model::ParsedProfile profile;

    bool start()
    {
        prompts.allow(QString());  // the link's own reports of a lost connection
        const QString file = dir.filePath(QStringLiteral("scenario.json"));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(kScenario) <= 0)
            return false;
        f.close();
        kt::SimOptions o;
        o.scenario = file;
        sim = std::make_unique<kt::SimProcess>(o);
        QString error;
        if (!sim->start(&error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        if (link.tcp().connectTo("127.0.0.1", sim->tcpPort()) != platform::TcpError::None)
            return false;
        link.LinkState = link::kTcp;
        // The profile as the save reads it from the bus.
        std::array<int, model::kAddressCount> types{};
        types.fill(-1);
        std::array<QString, model::kAddressCount> names{};
        for (int a : {0, 1, 2}) {
            types[a] = 6;
            names[a] = QStringLiteral("Светильник %1").arg(a);
        }
        const auto read = model::ReadProfileFromBus(dali, dali.MainDaliFlags, types, names, {});
        for (const auto& r : read.records)
            if (r.addr >= 0)
                profile.records.push_back(r);
        return read.errors == 0 && profile.records.size() == 3;
    }
    void control(const QString& line)
    {
        const QString r = sim->control(line);
        ASSERT_TRUE(r.startsWith(QLatin1String("OK"))) << line.toStdString() << ": " << r.toStdString();
    }
};

}  // namespace

// Two failed gear, two new ones; the fault comes when the first one's settings are being
// written (or, for the lost link, when its address is being given).
TEST(Replacement, FaultPartWayLeavesAReportOfWhatWasDone)
{
    REQUIRE_SIM();
    struct Case {
        const char* what;
        const char* phase;       // progress text at which the fault strikes
        const char* fault;       // control command
        const char* stopped;     // in the report
        State first;             // what became of the first device
    };
    const std::vector<Case> cases = {
        {"bus fault while writing", "Запись настроек", "fault on", "авария шины DALI", State::Partial},
        {"link lost while writing", "Запись настроек", "linkfault reset 1", "связь со шлюзом потеряна",
         State::Partial},
        {"bus fault while addressing", "Назначение адреса", "fault on", "авария шины DALI",
         State::AddressFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        ASSERT_TRUE(rig.start());
        rig.control(QStringLiteral("remove 1"));
        rig.control(QStringLiteral("remove 2"));
        rig.control(QStringLiteral(R"(add {"type": 6, "address": 7})"));
        rig.control(QStringLiteral(R"(add {"type": 6, "address": 8})"));

        bool struck = false;
        model::ReplacementHooks hooks;
        hooks.progress = [&](const QString& phase) {
            if (!struck && phase.startsWith(QString::fromUtf8(c.phase))) {
                struck = true;
                rig.control(QString::fromUtf8(c.fault));
            }
        };
        model::Replacement rep(rig.dali, rig.dali.MainDaliFlags, rig.profile, hooks);
        QString error;
        ASSERT_TRUE(rep.Survey(&error)) << error.toStdString();
        EXPECT_EQ(rep.survey().missing, (QList<int>{1, 2}));
        EXPECT_EQ(rep.survey().newGear, (QList<int>{7, 8}));
        const auto check = rep.CheckPlan({{7, 1}, {8, 2}});
        ASSERT_TRUE(check.refusals.isEmpty()) << check.refusals.join('\n').toStdString();
        const model::ReplacementReport report = rep.Run(check.plan);

        ASSERT_TRUE(struck);
        EXPECT_FALSE(report.allDone());
        EXPECT_EQ(report.stopped, QString::fromUtf8(c.stopped));
        ASSERT_EQ(report.items.size(), 2u);
        EXPECT_EQ(report.items[0].state, c.first);
        if (c.first == State::Partial)
            EXPECT_FALSE(report.items[0].notTaken.isEmpty());
        EXPECT_EQ(report.items[1].state, State::NotStarted);
        // Every device has its line, and the report ends with why it stopped.
        const QStringList lines = report.Lines();
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("A7 → A1"))) << lines[0].toStdString();
        EXPECT_TRUE(lines[1].contains(QStringLiteral("не выполнено"))) << lines[1].toStdString();
        EXPECT_TRUE(lines[2].contains(QString::fromUtf8(c.stopped)));
        // The second gear was left as it came.
        rig.control(QStringLiteral("fault off"));
        const QJsonArray gear = rig.sim->busState().object().value("gear").toArray();
        bool untouched = false;
        for (const QJsonValue& g : gear)
            if (g.toObject().value("address").toInt(-1) == 8)
                untouched = g.toObject().value("min").toInt() == 1 && g.toObject().value("max").toInt() == 254;
        EXPECT_TRUE(untouched);
    }
}

// Nothing is written to a gear whose new address is not confirmed: here it ignores STORE DTR
// AS SHORT ADDRESS.
TEST(Replacement, UnconfirmedAddressGetsNoSettings)
{
    REQUIRE_SIM();
    Rig rig;
    ASSERT_TRUE(rig.start());
    rig.control(QStringLiteral("remove 1"));
    rig.control(QStringLiteral(R"(add {"type": 6, "address": 7})"));
    rig.control(QStringLiteral("ignore 7 128"));
    model::Replacement rep(rig.dali, rig.dali.MainDaliFlags, rig.profile);
    QString error;
    ASSERT_TRUE(rep.Survey(&error)) << error.toStdString();
    const auto proposal = rep.Propose();
    ASSERT_EQ(proposal, (std::vector<model::ReplacementAssignment>{{7, 1}}));
    rig.sim->clearFrameLog();
    const model::ReplacementReport report = rep.Run(rep.CheckPlan(proposal).plan);
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].state, State::AddressFailed);
    EXPECT_TRUE(report.stopped.isEmpty());
    EXPECT_TRUE(report.Lines().first().contains(QStringLiteral("ничего не записано")));
    for (const QJsonValue& v : rig.sim->frameLog().array()) {
        const int frame = v.toObject().value("frame").toInt();
        // After the address command only queries: nothing stored in either address.
        const int hi = frame >> 8, lo = frame & 0xFF;
        if (hi < 0xA0 && (hi & 1))
            EXPECT_TRUE(lo >= 128) << v.toObject().value("hex").toString().toStdString();
    }
}
