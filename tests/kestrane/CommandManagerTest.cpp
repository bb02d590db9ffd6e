// The command manager against gateway-sim: the frames that reach the bus for each addressing
// choice, command and value, the commands sent twice taking effect on the gear, the answer, and
// a send that did not go out.
#include "GatewayFixture.h"
#include "kestrane/GatewayPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fCmdMan.h"
#include "platform/Colors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using namespace dalicfg;
using namespace dalicfg::testing;
namespace tc = platform::tcolor;

namespace {

class CommandManager : public GatewayFixture {
protected:
    ui::TForm4& form() { return *state().forms.Form4; }

    std::vector<int> frames()
    {
        std::vector<int> out;
        for (const QJsonValue& v : sim->frameLog().array())
            if (v.toObject()["source"].toString() == QLatin1String("gateway"))
                out.push_back(v.toObject()["frame"].toInt());
        return out;
    }
};

std::string hex(const std::vector<int>& frames)
{
    QStringList l;
    for (int f : frames)
        l << QStringLiteral("%1").arg(f, 4, 16, QLatin1Char('0')).toUpper();
    return l.join(' ').toStdString();
}

TEST_F(CommandManager, FramesOnTheBusForEachChoice)
{
    REQUIRE_SIM();
    connectToSim();
    main().mToolsCmdMan->trigger();
    ui::TForm4& f = form();
    ASSERT_TRUE(f.isVisible());
    EXPECT_EQ(f.addressKind(), 0);
    EXPECT_EQ(f.ComboBox1->count(), 277);
    EXPECT_EQ(f.ComboBox1->currentIndex(), 0);
    EXPECT_EQ(f.eCmdNum->text(), QStringLiteral("999"));
    EXPECT_TRUE(f.bCmdSend->isVisible());

    enum Choose { List, Typed };
    struct Case {
        const char* what;
        int kind;            // 0 broadcast, 1 group, 2 short address
        const char* target;  // group or short address text
        Choose how;
        int command;         // entry number for the list, else typed as a number
        const char* typed;
        const char* value;
        bool twice;          // the box after the choice
        std::vector<int> frames;
    };
    const Case cases[] = {
        {"group 3, RECALL MAX LEVEL", 1, "3", List, 5, nullptr, "0", false, {0x8705}},
        {"short 10, direct arc power 128", 2, "10", List, -1, nullptr, "128", false, {0x1480}},
        {"special 257 ignores the panels", 2, "10", Typed, 0, "257", "200", false, {0xA3C8}},
        {"RANDOMISE: data 0, twice", 0, nullptr, Typed, 0, "259", "77", true, {0xA700, 0xA700}},
        {"INITIALISE from the list, twice", 0, nullptr, List, 258, nullptr, "0", true, {0xA500, 0xA500}},
        {"typed storing command: DTR0 first, twice", 2, "0", Typed, 0, "42", "200", true,
         {0xA3C8, 0x012A, 0x012A}},
        {"scene store from the list to a group", 1, "1", List, 66, nullptr, "9", true,
         {0xA309, 0x8342, 0x8342}},
        {"130 is sent once", 2, "1", Typed, 0, "130", "0", false, {0x0382}},
        {"typed 999 is direct arc power", 0, nullptr, Typed, 0, "999", "50", false, {0xFE32}},
        {"a number without a command", 0, nullptr, Typed, 0, "300", "0", false, {}},
        {"an empty short address", 2, "", List, 5, nullptr, "0", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kind == 1)
            f.eGNum->setText(QString::fromLatin1(c.target));
        if (c.kind == 2)
            f.eAdrNum->setText(QString::fromLatin1(c.target));
        f.selectAddressKind(c.kind);
        if (c.how == List) {
            f.ComboBox1->setCurrentIndex(c.command + 1);
            f.ComboBox1Change();
        } else {
            f.eCmdNum->clear();
            QTest::keyClicks(f.eCmdNum, QString::fromLatin1(c.typed));
        }
        EXPECT_EQ(f.cbSendCmdTwice->isChecked(), c.twice);
        f.eVal->setText(QString::fromLatin1(c.value));
        sim->clearFrameLog();
        f.bCmdSendClick();
        EXPECT_EQ(hex(frames()), hex(c.frames));
    }
    // The twice-sent STORE DTR AS MAX LEVEL took effect on gear 0.
    EXPECT_EQ(sim->control("send 01A1"), QStringLiteral("OK answer 200"));

    // A query shows its answer.
    ASSERT_TRUE(sim->control("reading 0 level 90").startsWith("OK"));
    f.eAdrNum->setText(QStringLiteral("0"));
    f.eCmdNum->clear();
    QTest::keyClicks(f.eCmdNum, QStringLiteral("160"));
    f.bCmdSendClick();
    EXPECT_EQ(f.pReply->text(), QStringLiteral("Ответ: 90"));
    EXPECT_EQ(f.pReply->background(), tc::clGrayText);
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        f.grab().save(dir + QStringLiteral("/command-manager.png"));

    // A frame that did not go out shows no answer, not the last one.
    ASSERT_EQ(sim->control("fault on"), "OK on");
    sim->clearFrameLog();
    f.bCmdSendClick();
    EXPECT_TRUE(f.pReply->text().isEmpty());
    EXPECT_EQ(f.pReply->background(), tc::clSilver);
    EXPECT_TRUE(frames().empty());
    ASSERT_EQ(sim->control("fault off"), "OK off");

    f.bCmdSendClick();
    ASSERT_EQ(f.pReply->text(), QStringLiteral("Ответ: 90"));
    quickFailures();
    ASSERT_EQ(sim->control("regfault 25 100"), "OK");
    f.bCmdSendClick();
    sim->control("regfault clear");
    EXPECT_TRUE(f.pReply->text().isEmpty());

    // While a bus process runs the button is disabled and a click sends nothing.
    state().dali.MainDaliFlags.busy = true;
    f.Timer1Timer();
    EXPECT_FALSE(f.bCmdSend->isEnabled());
    sim->clearFrameLog();
    f.bCmdSendClick();
    EXPECT_TRUE(frames().empty());
    state().dali.MainDaliFlags.busy = false;
    f.close();
}

TEST_F(CommandManager, ListAndNumberAgreeAndTheValueIsBounded)
{
    start();
    ui::TForm4& f = form();
    f.show();
    EXPECT_FALSE(f.bCmdSend->isVisible());  // no link
    EXPECT_EQ(f.ComboBox1->itemText(0), QStringLiteral("[999] DIRECT ARC POWER"));
    EXPECT_EQ(f.ComboBox1->itemText(11), QStringLiteral("[010] Command 10"));
    EXPECT_EQ(f.ComboBox1->itemText(276), QStringLiteral("[275] WRITE MEMORY LOCATION"));

    f.ComboBox1->setCurrentIndex(1 + 144);
    f.ComboBox1Change();
    EXPECT_EQ(f.eCmdNum->text(), QStringLiteral("144"));
    EXPECT_FALSE(f.eVal->isVisibleTo(&f));
    f.eCmdNum->clear();
    QTest::keyClicks(f.eCmdNum, QStringLiteral("45"));
    EXPECT_EQ(f.ComboBox1->currentIndex(), 46);
    EXPECT_TRUE(f.eVal->isVisibleTo(&f));
    EXPECT_TRUE(f.cbSendCmdTwice->isChecked());
    QTest::mouseClick(f.lSendCmdTwice, Qt::LeftButton);  // the caption toggles the box
    EXPECT_FALSE(f.cbSendCmdTwice->isChecked());

    prompts_.expectBox(QStringLiteral("Введите значение от 0 до 255"), platform::Answer::Ok,
                       platform::Icon::Information);
    f.eVal->clear();
    QTest::keyClicks(f.eVal, QStringLiteral("300"));
    EXPECT_EQ(f.eVal->text(), QStringLiteral("255"));

    f.eGNum->setText(QStringLiteral("20"));
    EXPECT_EQ(f.eGNum->text(), QStringLiteral("15"));
    EXPECT_EQ(f.addressKind(), 1);
    f.eAdrNum->setText(QStringLiteral("64"));
    EXPECT_EQ(f.eAdrNum->text(), QStringLiteral("63"));
    EXPECT_EQ(f.addressKind(), 2);
    QTest::mouseClick(f.pAddr1, Qt::LeftButton);
    EXPECT_EQ(f.addressKind(), 0);
    EXPECT_EQ(f.pAddr1->background(), tc::LinkGreen);
    EXPECT_EQ(f.pAddr3->background(), tc::clSilver);
    f.close();
}

}  // namespace

namespace {

// Both hand-made senders against faults on the link and the bus: no value from an exchange
// that failed (the answer register's 0, or the previous exchange's answer), and the status line
// names what happened.
TEST_F(CommandManager, AFailedExchangeShowsNoAnswerInEitherSender)
{
    REQUIRE_SIM();
    connectToSim();
    ASSERT_TRUE(sim->control("reading 0 level 77").startsWith("OK"));
    ui::GatewayPage& gw = page();
    main().mToolsCmdMan->trigger();
    ui::TForm4& f = form();
    f.eAdrNum->setText(QStringLiteral("0"));
    f.selectAddressKind(2);
    f.eCmdNum->clear();
    QTest::keyClicks(f.eCmdNum, QStringLiteral("160"));  // QUERY ACTUAL LEVEL
    gw.eDirDALICmd->setText(QStringLiteral("416"));       // the same frame, 0x01A0

    const struct {
        const char* what;
        const char* fault;
        const char* status;  // "" when the status line says nothing new
        bool frameOnBus;
    } cases[] = {
        {"answer register lost", "regfault 26 30", "", true},
        {"status register lost", "regfault 24 30", "", true},
        {"frame lost", "regfault 25 30", "Команда не отправлена: ошибка связи со шлюзом", false},
        {"bus fault", "fault on", "Команда не отправлена: шина DALI неактивна или закорочена", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool manager : {true, false}) {
            SCOPED_TRACE(manager ? "command manager" : "transparent mode");
            // A good exchange first, so a stale answer would be there to show.
            manager ? f.bCmdSendClick() : gw.bDirectClick();
            ASSERT_EQ(manager ? f.pReply->text() : gw.lDALIDirReply->text(),
                      manager ? QStringLiteral("Ответ: 77") : QStringLiteral("77"));
            statusLog_.clear();
            sim->clearFrameLog();
            ASSERT_TRUE(sim->control(c.fault).startsWith("OK"));
            manager ? f.bCmdSendClick() : gw.bDirectClick();
            sim->control("regfault clear");
            sim->control("fault off");
            state().dali.MainDaliFlags.busFault = false;
            state().dali.KorvisDaliFlags.busFault = false;
            if (manager)
                EXPECT_TRUE(f.pReply->text().isEmpty());
            else
                EXPECT_EQ(gw.lDALIDirReply->text(), QStringLiteral("Нет данных"));
            if (*c.status)
                EXPECT_TRUE(statusLog_.contains(QString::fromUtf8(c.status))) << statusLog_.join('|').toStdString();
            EXPECT_EQ(!frames().empty(), c.frameOnBus) << hex(frames());
        }
    }
    f.close();
}

}  // namespace
