// Link faults and the bus fault injected into a network compilation started from the
// compilation manager, at its start, while the gateway collects and at its end, over Modbus-TCP
// and the USB programmer's line. The compilation always ends and frees the bus; a lost link or
// lost polls end it as a failure, never as "finished"; the device list that follows shows only
// gear that is there, at the addresses it has; and with the fault gone a compilation finds the
// whole network. Set KES_SCREENSHOT_DIR to keep a picture of the window after each faulted
// compilation.
#include "tests/kestrane/network/NetworkFixture.h"
#include "tests/reliability/FaultTable.h"
#include "kestrane/fNetCompilation.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

using namespace dalicfg;
namespace kt = dalicfg::testing;
using kt::Via;

namespace {

enum class At {
    Start,  // the fault meets the start code's write
    Poll,   // the gateway holds after the first gear found; three polls meet the fault
    End,    // the gateway holds after the last gear; the fault meets the polls that see the end
};

struct Row {
    const char* name;
    Via via;
    const char* fault;
    At at;
    // What the user must be told (status line or box); nullptr: the retries absorb the fault
    // and the compilation finishes with the whole network listed.
    const char* shows;
    // Whether the gateway's end is reported ("Cбор сети DALI завершен...") and the search
    // follows: yes for a bus fault, which the gateway reports in its own register; never for a
    // compilation whose polls were lost.
    bool finishes;
};

const char* const kLost = "Сбор сети DALI прерван: нет связи с устройством";
const char* const kTcpLost = "Соединение TCP разорвано";
const char* const kBusDown = "Внимание!!! Шина DALI неактивна или закорочена!";
const QString kStart = QStringLiteral("Вы уверены, что хотите запустить сбор сети DALI?");
const QString kFinished = QStringLiteral("Cбор сети DALI завершен. Опрос устройств...");

const Row kRows[] = {
    {"TcpResetAtTheStart", Via::Tcp, "linkfault reset 1", At::Start, kTcpLost, false},
    {"TcpResetWhilePolling", Via::Tcp, "linkfault reset 1", At::Poll, kLost, false},
    {"TcpDropOneWhilePolling", Via::Tcp, "linkfault drop 1", At::Poll, nullptr, true},
    {"TcpDropsWhilePolling", Via::Tcp, "linkfault drop 9", At::Poll, kLost, false},
    {"TcpDelayAtTheStart", Via::Tcp, "linkfault delay 1 700", At::Start, nullptr, true},
    {"TcpDelayAtTheEnd", Via::Tcp, "linkfault delay 2 700", At::End, nullptr, true},
    {"TcpSplitAtTheEnd", Via::Tcp, "linkfault split 4 30", At::End, nullptr, true},
    {"TcpBusFaultWhilePolling", Via::Tcp, "fault on", At::Poll, kBusDown, true},
    {"UsbCrcWhilePolling", Via::Usb, "linkfault crc 1", At::Poll, nullptr, true},
    {"UsbCrcBurstAtTheEnd", Via::Usb, "linkfault crc 9", At::End, kLost, false},
    {"UsbSplitWhilePolling", Via::Usb, "linkfault split 3 30", At::Poll, nullptr, true},
    {"UsbBusFaultAtTheStart", Via::Usb, "fault on", At::Start, kBusDown, true},
};

// Three LED gear on addresses a compilation does not keep.
QByteArray scenario()
{
    QJsonArray gear;
    for (int a : {5, 9, 20})
        gear << QJsonObject{{"address", a}, {"type", 6}};
    return QJsonDocument(QJsonObject{{"bus", QJsonObject{{"randomSeed", 11}, {"gear", gear}}}})
        .toJson();
}

class CompilationFaults : public kt::FaultTable<kt::NetworkFixture> {
protected:
    void SetUp() override
    {
        kt::NetworkFixture::SetUp();
        // Whatever boxes a fault brings are the program's own; they are counted, not scripted.
        prompts_.allow(QString::fromUtf8(kTcpLost));
        prompts_.allow(QString::fromUtf8(kLost));
        prompts_.allow(QStringLiteral("Устройство DALI не ответило"));
    }

    bool connectVia(Via via)
    {
        if (!startFor(scenario(), via))
            return false;
        QObject::connect(page().tNetComp, &QTimer::timeout, &main(), [this] { ++polls_; });
        return kt::connectThroughWindow(state(), *sim_, via);
    }

    QString control(const QString& line) { return sim_->control(line); }

    // The compilation has ended and the search that may follow it as well.
    bool waitForIdle()
    {
        return QTest::qWaitFor(
            [&] { return !page().compilationRunning() && !page().deviceSearch().running(); },
            60000);
    }

    // Starts a full compilation from the manager as the user does; `fault` goes in at `at`.
    void compile(const char* fault, At at)
    {
        const auto inject = [&] { ASSERT_TRUE(control(QString::fromLatin1(fault)).startsWith("OK")); };
        if (fault && at != At::Start) {
            ASSERT_TRUE(control(at == At::Poll ? "commission hold 1" : "commission hold 3")
                            .startsWith("OK"));
        }
        tabs().setCurrentWidget(&page());
        ASSERT_TRUE(QTest::qWaitFor([&] { return page().bNetCompManager->isEnabled(); }, 20000));
        QTest::mouseClick(page().bNetCompManager, Qt::LeftButton);
        ui::TForm8& manager = *state().forms.Form8;
        ASSERT_TRUE(manager.isVisible());
        prompts_.expectBox(kStart, platform::Answer::Ok);
        if (fault && at == At::Start)
            inject();
        QTest::mouseClick(manager.bNetComp, Qt::LeftButton);
        if (fault && at != At::Start) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return control("commission state") == QLatin1String("OK running held"); },
                20000));
            // The panel counts this run's devices, not the last run's.
            const QString found = at == At::Poll ? QStringLiteral("1") : QStringLiteral("3");
            EXPECT_TRUE(QTest::qWaitFor([&] { return page().pDevCnt->text() == found; }, 20000))
                << page().pDevCnt->text().toStdString();
            inject();
            if (at == At::Poll) {
                const int from = polls_;
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return polls_ >= from + 3 || !page().compilationRunning(); }, 20000));
            }
            ASSERT_TRUE(control("commission release").startsWith("OK"));
        }
        ASSERT_TRUE(waitForIdle()) << "the compilation does not end";
        QApplication::processEvents();
    }

    // The gear the simulator holds, as the device list names it.
    QStringList gearListed()
    {
        QList<int> addresses;
        for (const QJsonValue& g : sim_->busState().object().value("gear").toArray())
            addresses << g.toObject().value("address").toInt(-1);
        std::sort(addresses.begin(), addresses.end());
        QStringList out;
        for (int a : addresses)
            out << QStringLiteral("[A%1] [LED] LED-светильник").arg(a);
        return out;
    }

    QString failureShown() const { return FaultTable::failureShown(kStart); }

    void forget()
    {
        forgetShown();
        statusLog_.clear();
    }

    void runRow(const Row& row);

    int polls_ = 0;
};

void CompilationFaults::runRow(const Row& row)
{
    forget();
    compile(row.fault, row.at);
    if (HasFatalFailure())
        return;
    // A reset ends the link; so do nine replies lost in a row, three silent transactions.
    const bool linkLost = row.via == Via::Tcp
        && (QByteArray(row.fault) == "linkfault reset 1" || QByteArray(row.fault) == "linkfault drop 9");
    EXPECT_EQ(state().link.LinkState == link::kNotConnected, linkLost);
    EXPECT_FALSE(state().dali.MainDaliFlags.busy);
    EXPECT_FALSE(page().lNetComp->isVisible());
    EXPECT_FALSE(page().lCompTimeElapsed->isVisible());
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        main().grab().save(QDir(dir).filePath(QString::fromLatin1(row.name) + ".png"));

    // What the list shows is there; a compilation that lost its link is not called finished.
    const QStringList there = gearListed();
    const QStringList listed = items(page().lbDevList);
    for (const QString& item : listed)
        EXPECT_TRUE(there.contains(item)) << "listed but not there: " << item.toStdString();
    EXPECT_EQ(statusLog_.contains(kFinished), row.finishes);
    if (!row.shows) {
        EXPECT_EQ(there, QStringList({"[A0] [LED] LED-светильник", "[A1] [LED] LED-светильник",
                                      "[A2] [LED] LED-светильник"}));
        EXPECT_EQ(listed, there) << failureShown().toStdString();
        return;  // finished as it should have: nothing to recover from
    }
    // The bus check of the main window tells of a dead bus once the bus is free again.
    const QString shows = QString::fromUtf8(row.shows);
    EXPECT_TRUE(QTest::qWaitFor([&] { return failureShown().contains(shows); }, 20000))
        << failureShown().toStdString();
    if (listed.size() < there.size()) {
        EXPECT_FALSE(failureShown().isEmpty()) << "gear missing from the list without a word";
    }

    // Usable afterwards: with the fault gone a compilation finishes and lists the whole network.
    clearFaultsAndReconnect();
    if (HasFatalFailure())
        return;
    forget();
    compile(nullptr, At::Start);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(statusLog_.contains(kFinished));
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();
    EXPECT_EQ(items(page().lbDevList), gearListed());
    EXPECT_EQ(page().lbDevList->count(), 3);
    EXPECT_FALSE(state().dali.MainDaliFlags.busy);
}

TEST_P(CompilationFaults, EndsAsWhatItWasAndLeavesTheNetworkUsable)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectVia(GetParam()));
    for (const Row& row : kRows) {
        if (row.via != GetParam())
            continue;
        SCOPED_TRACE(row.name);
        runRow(row);
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, CompilationFaults, ::testing::Values(Via::Tcp, Via::Usb),
                         kt::viaName);

}  // namespace
