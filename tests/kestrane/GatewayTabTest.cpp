// The gateway tab against gateway-sim: reading the settings into the fields, saving them in
// order with every write confirmed, refusing settings that would lose the gateway, a failed
// save or refresh seen as a failure, the relays, the restart and the reconnect on the new
// settings, and transparent mode.
#include "GatewayFixture.h"
#include "kestrane/PanelButton.h"
#include "platform/Colors.h"

#include <QComboBox>
#include <QMessageBox>
#include <QRadioButton>
#include <QTcpSocket>
#include <functional>

using namespace dalicfg;
using namespace dalicfg::testing;
namespace tc = platform::tcolor;

namespace {

// Returns the input background of a widget. The tests use it as the field's state: clMoneyGreen
// after a read, EditedPink after typing or factory values, clWhite after a finished save or some
// time after a read.
QColor base(QWidget* w)
{
    return w->palette().color(QPalette::Base);
}

// Checks a page action from several sides: the widgets, the simulator's registers, its stored
// settings, and the requests in its log. The helpers fill in a valid starting point and take
// optional screenshots.
class GatewayTab : public GatewayFixture {
protected:
    // A valid set of TCP fields: 192.168.1.20/24 via 192.168.1.1, the given ports, slave id 5.
    void fillTcp(int port, int monitorPort, int slaveId = 5)
    {
        ui::GatewayPage& p = page();
        // The octet fields are indexed from the last octet to the first, so {20, 1, 168, 192} puts
        // 20 into eNewIP[0] and reads as 192.168.1.20. A new address has to be written in this
        // reversed order.
        const int ip[4] = {20, 1, 168, 192}, mask[4] = {0, 255, 255, 255}, gw[4] = {1, 1, 168, 192};
        for (int k = 0; k < 4; ++k) {
            p.eNewIP[k]->setText(QString::number(ip[k]));
            p.eMask[k]->setText(QString::number(mask[k]));
            p.eMainGW[k]->setText(QString::number(gw[k]));
        }
        p.eGWPort->setText(QString::number(port));
        p.eMonPort->setText(QString::number(monitorPort));
        p.eSlaveID->setText(QString::number(slaveId));
    }

    void shot(QWidget* w, const char* name)
    {
        // Without KES_SCREENSHOT_DIR nothing is grabbed. The directory has to exist already,
        // because save() does not create it, and its result does not affect the test.
        if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
            w->grab().save(dir + '/' + QLatin1String(name));
    }

    // The last message box as the program shows it.
    void shotBox(const QString& name)
    {
        // Rebuilds the box from the recorded prompt, since the tests answer prompts without a
        // user. The last recorded call is used, so call this before another action raises a
        // further prompt.
        const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR");
        const QList<PromptCall> calls = prompts_.calls();
        if (dir.isEmpty() || calls.isEmpty())
            return;
        const PromptCall& c = calls.last();
        // An Error icon becomes Critical and any other icon becomes Warning. The box is opened
        // with show(), which returns at once, where exec() would wait for a click.
        QMessageBox box(c.icon == platform::Icon::Error ? QMessageBox::Critical : QMessageBox::Warning, c.caption,
                        c.text, QMessageBox::Ok, &main());
        box.show();
        QApplication::processEvents();
        box.grab().save(dir + '/' + name);
    }
};

TEST_F(GatewayTab, ReadFillsEveryFieldFromTheRegisters)
{
    // Has to stand in the test body itself: the skip or failure returns from the function that
    // contains it, so inside a helper the test would carry on.
    REQUIRE_SIM();
    connectToSim();
    // Pairs of register and value. Addresses take two registers with two octets each: 0xC0A8 is
    // 192.168 and 0x0114 is 1.20, while 0xFFFF and 0xFE00 give the mask 255.255.254.0. Registers
    // 14 to 16 keep the scenario's values and are compared with whatever the simulator holds.
    const std::pair<int, int> preset[] = {
        {7, 0xC0A8}, {8, 0x0114}, {9, 0xFFFF}, {10, 0xFE00}, {11, 0xC0A8}, {12, 0x0101},
        {18, 1}, {19, 33}, {20, 10}, {21, 2}, {22, 1}, {23, 17}, {27, 1}};
    // The values are set through the simulator's control channel after the program has connected,
    // so the fields can get them only from the read clicks below.
    for (auto [r, v] : preset)
        ASSERT_TRUE(sim->control(QStringLiteral("register %1 %2").arg(r).arg(v)).startsWith("OK"));
    ui::GatewayPage& p = page();
    p.bTCPReadClick();
    p.bRTUReadClick();

    const QJsonArray regs = simRegisters();
    auto reg = [&](int r) { return regs[r].toInt(); };
    // Joins the four fields from index 3 down to 0 and compares them with the two registers, high
    // byte first: 0xC0A8 and 0x0114 give 192.168.1.20.
    auto octets = [&](QLineEdit* const* e, int hi, int lo) {
        return QStringList{e[3]->text(), e[2]->text(), e[1]->text(), e[0]->text()}.join('.')
               == QStringLiteral("%1.%2.%3.%4")
                      .arg(reg(hi) >> 8).arg(reg(hi) & 0xFF).arg(reg(lo) >> 8).arg(reg(lo) & 0xFF);
    };
    EXPECT_TRUE(octets(p.eNewIP, 7, 8));
    // Compares with literals as well, so that the first and last octets are tied to fixed fields
    // and not just to the helper's own unpacking.
    EXPECT_EQ(p.eNewIP[3]->text() + '.' + p.eNewIP[0]->text(), QStringLiteral("192.20"));
    EXPECT_TRUE(octets(p.eMask, 9, 10));
    EXPECT_TRUE(octets(p.eMainGW, 11, 12));
    EXPECT_EQ(p.eGWPort->text().toInt(), reg(15));
    EXPECT_EQ(p.eSlaveID->text().toInt(), reg(14));
    EXPECT_EQ(p.eMonPort->text().toInt(), reg(16));
    EXPECT_TRUE(p.rbMonMode2->isChecked());
    EXPECT_EQ(p.eRTUAddr->text().toInt(), reg(19));
    // The baud rate, parity and stop bit registers hold positions in the lists: 10 selects 115200,
    // 2 selects the odd parity entry and 1 selects two stop bits.
    EXPECT_EQ(p.cbRTUBaudRate->currentText(), QStringLiteral("115200"));
    EXPECT_EQ(p.cbRTUParity->currentText(), QStringLiteral("Нечетн."));
    EXPECT_EQ(p.cbRTUStopBits->currentText(), QStringLiteral("2"));
    EXPECT_EQ(p.eRTUDelay->text(), QStringLiteral("17"));
    // The green is temporary, so it has to be checked before the wait for white further down.
    for (QWidget* w : p.tcpFields() + p.rtuFields())
        EXPECT_EQ(base(w), platform::fromTColor(tc::clMoneyGreen)) << w->objectName().toStdString();
    EXPECT_EQ(p.lIPcur->text(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(p.bRelay1->text(), QStringLiteral("Замкнуто"));
    EXPECT_EQ(p.lMonMode->text(), QStringLiteral("Простой"));
    // The monitor port is the Modbus port + 2... only when it is; here it is not.
    EXPECT_EQ(p.lDVPort[0]->text(), QString::number(reg(15) + 1));
    // The fields turn white again without any user action. Waiting for it checks that change and
    // lets the screenshot show the settled page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return base(p.eGWPort) == platform::fromTColor(tc::clWhite); }, 20000));
    shot(&main(), "gateway-tab.png");

    // A relay click writes the negation of what the gateway reported.
    p.bRelay1Click();
    // Register 27 was preset to 1 and has been read by the page, so the click has to write 0 and
    // the caption has to change with it.
    EXPECT_EQ(simRegisters()[27].toInt(), 0);
    EXPECT_EQ(p.bRelay1->text(), QStringLiteral("Разомкнуто"));
}

TEST_F(GatewayTab, SaveWritesInOrderEachConfirmedThenStoresAndTheRestartBringsTheNewSettings)
{
    REQUIRE_SIM();
    connectToSim();
    // The ports are picked at run time because the simulator has to listen on them after its
    // restart, when the test connects to both.
    const quint16 newPort = freeTcpPort();
    const quint16 newMonitor = freeTcpPort();
    fillTcp(newPort, newMonitor, 5);
    page().rbMonMode2->setChecked(true);
    // Expected boxes are queued before the click that raises them, because the click handler runs
    // to its end, prompts included, before the next test line.
    prompts_.expectBox(QStringLiteral("перезагрузите Шлюз ZI1"), platform::Answer::Ok,
                       platform::Icon::Information);
    // The mark is taken right before the click, so the reads made while connecting do not appear
    // in the compared list.
    const qsizetype mark = logMark();
    page().bTCPSaveClick();

    // Each setting is written and then read back before the next one, with the low half of an
    // address before the high half. 276 is 0x0114 (1.20), 49320 is 0xC0A8 (192.168), 65280 is
    // 0xFF00 (255.0) and 257 is 0x0101 (1.1). The store, w17=1, comes last and has no read-back,
    // so nothing is stored until the settings before it are confirmed.
    const QStringList expected = {
        "w8=276", "r8", "w7=49320", "r7", "w10=65280", "r10", "w9=65535", "r9",
        "w12=257", "r12", "w11=49320", "r11",
        QStringLiteral("w15=%1").arg(newPort), "r15", QStringLiteral("w16=%1").arg(newMonitor), "r16",
        "w14=5", "r14", "w18=1", "r18", "w17=1"};
    EXPECT_EQ(requestsSince(mark), expected);
    const QJsonObject stored = simSettings("stored");
    EXPECT_EQ(stored["7"].toInt(), 0xC0A8);
    EXPECT_EQ(stored["8"].toInt(), 0x0114);
    EXPECT_EQ(stored["15"].toInt(), newPort);
    EXPECT_EQ(stored["14"].toInt(), 5);
    for (QWidget* w : page().tcpFields())
        EXPECT_EQ(base(w), platform::fromTColor(tc::clWhite));
    // A finished save leaves the restart button in the error colour, matching the box that asks
    // for a restart.
    EXPECT_EQ(main().bReset->background(), platform::kStatusError);

    // Refusing the restart sends nothing.
    prompts_.expectBox(QStringLiteral("Вы уверены"), platform::Answer::No, platform::Icon::Warning,
                       platform::Buttons::YesNo);
    const qsizetype beforeRestart = logMark();
    QTest::mouseClick(main().bReset, Qt::LeftButton);
    // Looks just for w32, the write that would mark a restart, so unrelated reads logged in the
    // meantime do not disturb the check.
    EXPECT_TRUE(requestsSince(beforeRestart).filter("w32").isEmpty());
    EXPECT_EQ(state().link.LinkState, link::kTcp);

    prompts_.expectBox(QStringLiteral("Вы уверены"), platform::Answer::Yes);
    QTest::mouseClick(main().bReset, Qt::LeftButton);
    // Once the restart is confirmed the program drops the link itself; the state is already "not
    // connected" when the click returns.
    EXPECT_EQ(state().link.LinkState, link::kNotConnected);
    EXPECT_TRUE(statusLog_.contains(QStringLiteral("Идет перезагрузка... Пожалуйста подождите")));

    // Back on the new port and slave id; the monitor speaks the new (simple) mode.
    bool up = false;
    // Waits for the restarted simulator to listen on the new port: up to 100 tries, each with at
    // most 200 ms to connect and a 50 ms pause after a failure, so about 25 seconds at worst. The
    // probe socket is destroyed at the end of each pass, which closes it before the program
    // connects.
    for (int i = 0; i < 100 && !up; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, newPort);
        up = probe.waitForConnected(200);
        if (!up)
            QTest::qWait(50);
    }
    ASSERT_TRUE(up);
    // Connects with slave id 5, the value saved in register 14, as well as the new port.
    connectTcp(newPort, 5);
    EXPECT_EQ(page().lGWPort->text(), QString::number(newPort));
    EXPECT_EQ(simSettings("running")["18"].toInt(), 1);
    QTcpSocket monitor;
    monitor.connectToHost(QHostAddress::LocalHost, newMonitor);
    ASSERT_TRUE(monitor.waitForConnected(3000));
    // 65285 is 0xFF05, which the monitor is expected to report as the text FF05 ended by a
    // carriage return.
    page().eDirDALICmd->setText(QStringLiteral("65285"));
    // The simulator takes the monitor client in on its own time: send until a line comes.
    QByteArray lines;
    // Sends up to ten times and listens for up to three waits of 100 ms after each send, stopping
    // at the first carriage return.
    for (int attempt = 0; attempt < 10 && !lines.contains('\r'); ++attempt) {
        page().bDirectClick();
        for (int i = 0; i < 3 && !lines.contains('\r'); ++i) {
            // The link's waits keep the event loop going, so the line may already be buffered.
            monitor.waitForReadyRead(100);
            lines += monitor.readAll();
        }
    }
    // Tests the start and not the whole buffer, because repeated sends can leave more than one
    // line in it.
    EXPECT_TRUE(lines.startsWith("FF05\r")) << lines.toStdString();
}

TEST_F(GatewayTab, FailedWriteStopsTheSaveStoresNothingAndNamesTheSetting)
{
    REQUIRE_SIM();
    connectToSim();
    // Called after connecting, so that the connection itself still runs with the normal time-outs
    // and retries.
    quickFailures();
    const QJsonObject storedBefore = simSettings("stored");
    const QJsonArray before = simRegisters();
    fillTcp(1502, 1503);
    // Register 9 is the high half of the mask. By then registers 8, 7 and 10 have been written, so
    // the save fails halfway with values to set back. The count of 100 keeps the fault going
    // through retries.
    ASSERT_EQ(sim->control("regfault 9 100"), "OK");
    prompts_.expectBox(QStringLiteral("«Маска подсети» (регистр #9)"), platform::Answer::Ok,
                       platform::Icon::Error);
    const qsizetype mark = logMark();
    page().bTCPSaveClick();
    sim->control("regfault clear");

    const QStringList done = requestsSince(mark);
    // Compares just the first five requests, since what follows includes the confirmation of
    // register 10 and the writes that set the old values back.
    EXPECT_EQ(done.mid(0, 5), (QStringList{"w8=276", "r8", "w7=49320", "r7", "w10=65280"}));
    // Registers 7, 8 and 10 may be written again while they are set back. Register 9 and registers
    // 11 to 18, which include the store at 17, must not show a served write.
    EXPECT_TRUE(done.filter(QRegularExpression("^w(9|1[1-8])=")).isEmpty()) << done.join(' ').toStdString();
    EXPECT_EQ(simSettings("stored"), storedBefore);
    // What was written before the failure holds its old values again.
    EXPECT_TRUE(simRegisters().toVariantList().mid(7, 4) == before.toVariantList().mid(7, 4));
    EXPECT_TRUE(statusLog_.contains(QStringLiteral("Ошибка записи в регистр #9")));
    EXPECT_EQ(prompts_.count(QStringLiteral("перезагрузите")), 0);
}

// A failed RTU save must not leave its first registers for a later store: the TCP save after it
// (register 17 := 1 stores every setting) leaves the stored RTU settings as they were before.
TEST_F(GatewayTab, FailedSaveSetsBackWhatItWroteSoALaterSaveStoresNothingOfIt)
{
    REQUIRE_SIM();
    connectToSim();
    quickFailures();
    const QStringList rtuKeys = {"19", "20", "21", "22", "23"};
    // Joins the five RTU values into one comma-separated text, so that stored settings and live
    // registers compare as a whole and the text can be split again to restore them.
    auto rtuOf = [&](const QJsonObject& o) {
        QStringList v;
        for (const QString& k : rtuKeys)
            v << QString::number(o[k].toInt());
        return v.join(',');
    };
    auto rtuRegisters = [&] {
        const QJsonArray r = simRegisters();
        QStringList v;
        for (int i = 19; i <= 23; ++i)
            v << QString::number(r[i].toInt());
        return v.join(',');
    };
    const QString original = rtuOf(simSettings("stored"));
    // The comparisons below use this one text for both the stored settings and the registers, so
    // the two have to agree at the start.
    ASSERT_EQ(rtuRegisters(), original);

    // Faults that start with the first status containing a text (the failed write's message),
    // so that setting the registers back fails too.
    QString faultsAfter;
    // Filled anew for each case and read by the status handler below through its reference
    // capture.
    QStringList lateFaults;
    // The handler runs while the status is being shown, which is between the failed write and the
    // attempt to set values back. For the "#21" case this makes registers 19 and 20 fail just in
    // time for the set-back.
    QObject::connect(&main(), &ui::TForm1::statusShown, &main(), [&](const QString& text, int) {
        if (!faultsAfter.isEmpty() && text.contains(faultsAfter)) {
            // Cleared first, so the late faults start once per case even if later statuses contain
            // the same text.
            faultsAfter.clear();
            for (const QString& f : lateFaults)
                sim->control(f);
        }
    });

    struct Case {
        const char* what;
        QStringList faults;
        // A null pointer becomes an empty QString, which the status handler takes as "no late
        // faults".
        const char* faultsAfterStatus;
        QStringList lateFaults;
        const char* box;          // the error box says this
        const char* notInBox;     // and not this
        bool registersSetBack;    // right after the failure, the RTU registers are the old ones
        QStringList laterFaults;  // the next save then cannot set back and stores nothing
    };
    // The RTU save writes registers 19 to 23 in order and then 17. A fault at 21 therefore leaves
    // 19 and 20 written, and the box names the address and the speed; a fault at 17 comes after
    // all five, and the box names them all. The store that fails once can still be undone, while
    // the one that keeps failing may have taken effect, so the box must not claim that nothing was
    // saved.
    const Case cases[] = {
        {"parity write lost", {"regfault 21 100"}, nullptr, {},
         "«Биты паритета» (регистр #21).\n\rНастройки не сохранены.\n\rУже записанные в шлюз значения "
         "возвращены к прежним: «Адрес на шине», «Скорость».",
         "не удалось", true, {}},
        // The write is carried out; its reply and the read-back that would confirm it are lost.
        {"first write unconfirmed", {}, "Данные о шлюзе обновлены", {"linkfault drop 2"},
         "«Адрес на шине» (регистр #19).\n\rНастройки не сохранены.\n\rУже записанные в шлюз значения "
         "возвращены к прежним: «Адрес на шине».",
         "не удалось", true, {}},
        {"store lost once", {"regfault 17 1"}, nullptr, {},
         "(регистр #17).\n\rНастройки не сохранены.\n\rУже записанные в шлюз значения возвращены к прежним: "
         "«Адрес на шине», «Скорость», «Биты паритета», «Стоп-биты», «Задержка ответа».",
         "мог сохранить", true, {}},
        {"store lost for good", {"regfault 17 100"}, nullptr, {},
         "(регистр #17).\n\rШлюз мог сохранить новые значения до сбоя: «Адрес на шине», «Скорость», «Биты "
         "паритета», «Стоп-биты», «Задержка ответа». После перезагрузки шлюза проверьте",
         "не сохранены", true, {}},
        {"setting back fails too", {"regfault 21 100"}, "#21", {"regfault 19 100", "regfault 20 100"},
         "«Биты паритета» (регистр #21).\n\rНастройки не сохранены.\n\rВернуть прежние значения не удалось, "
         "и сейчас в шлюзе могут быть записаны, но не сохранены: «Адрес на шине», «Скорость».",
         "возвращены", false, {"regfault 19 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the registers back to the original values before each case, so one case does not
        // start from what another left behind: value 0 goes to register 19 and value 4 to register
        // 23.
        const QStringList values = original.split(',');
        for (int i = 0; i < values.size(); ++i)
            ASSERT_TRUE(sim->control(QStringLiteral("register %1 %2").arg(19 + i).arg(values[i])).startsWith("OK"));
        page().eRTUAddr->setText(QStringLiteral("33"));
        page().cbRTUBaudRate->setCurrentIndex(10);
        page().cbRTUParity->setCurrentIndex(1);
        page().cbRTUStopBits->setCurrentIndex(1);
        page().eRTUDelay->setText(QStringLiteral("5"));
        for (const QString& f : c.faults)
            ASSERT_EQ(sim->control(f), "OK");
        faultsAfter = QString::fromUtf8(c.faultsAfterStatus);
        lateFaults = c.lateFaults;
        // Drops the prompts of the previous case, so that call 0 below is the box of this failure.
        prompts_.clear();
        prompts_.expectBox(QString::fromUtf8(c.box), platform::Answer::Ok, platform::Icon::Error);
        page().bRTUSaveClick();
        ASSERT_EQ(sim->control("regfault clear"), "OK");
        // An empty pending list means the expected box did appear. value(0) gives a default entry
        // when there were no calls, so the failure output itself cannot run past the list.
        EXPECT_TRUE(prompts_.pending().isEmpty()) << prompts_.calls().value(0).text.toStdString();
        EXPECT_FALSE(prompts_.calls().value(0).text.contains(QString::fromUtf8(c.notInBox)));
        EXPECT_EQ(prompts_.count(QStringLiteral("перезагрузите Шлюз")), 0);
        EXPECT_EQ(rtuOf(simSettings("stored")), original);
        if (c.registersSetBack)
            EXPECT_EQ(rtuRegisters(), original);
        else
            EXPECT_NE(rtuRegisters(), original);
        // The pointer difference is the index of the case, which gives each screenshot its own
        // file name.
        shotBox(QStringLiteral("gateway-save-failed-%1.png").arg(&c - cases));

        // A later save that cannot set them back first writes none of its own and stores nothing.
        if (!c.laterFaults.isEmpty()) {
            // Only register 19 fails this time, so the speed in register 20 can be set back and
            // the box names the bus address alone.
            for (const QString& f : c.laterFaults)
                ASSERT_EQ(sim->control(f), "OK");
            fillTcp(1502, 1503);
            prompts_.expectBox(QStringLiteral("Настройки не сохранены.\n\rВ шлюзе остались записанные, но не "
                                              "сохранённые значения: «Адрес на шине». Вернуть прежние не удалось"),
                               platform::Answer::Ok, platform::Icon::Warning);
            const qsizetype mark = logMark();
            page().bTCPSaveClick();
            ASSERT_EQ(sim->control("regfault clear"), "OK");
            EXPECT_TRUE(prompts_.pending().isEmpty());
            const QStringList done = requestsSince(mark);
            // Writes to 19 and 20 are allowed, as they are the attempt to set the old values back.
            // Registers 7, 8, 14, 15, 16 and 18 belong to the TCP save and 17 is the store; none
            // of them may be written.
            EXPECT_TRUE(done.filter(QRegularExpression("^w(7|8|1[4-8])=")).isEmpty()) << done.join(' ').toStdString();
            EXPECT_EQ(rtuOf(simSettings("stored")), original);
            shotBox(QStringLiteral("gateway-save-refused-%1.png").arg(&c - cases));
        }

        // The next TCP save stores the RTU settings as they were before the failed save.
        const quint16 port = static_cast<quint16>(1502 + 2 * (&c - cases));
        fillTcp(port, port + 1);
        prompts_.expectBox(QStringLiteral("перезагрузите Шлюз ZI1"), platform::Answer::Ok,
                           platform::Icon::Information);
        page().bTCPSaveClick();
        EXPECT_TRUE(prompts_.pending().isEmpty());
        EXPECT_EQ(simSettings("stored")["15"].toInt(), port);
        // The store covers the RTU registers too, so this holds only if leftovers of the failed
        // save were set back before register 17 was written.
        EXPECT_EQ(rtuOf(simSettings("stored")), original);
        EXPECT_EQ(rtuRegisters(), original);
    }
}

TEST_F(GatewayTab, SettingsThatLoseTheGatewayAreRefusedBeforeAnyWrite)
{
    REQUIRE_SIM();
    connectToSim();
    struct Case {
        const char* what;
        // Spoils one field of a valid set, so the refusal can be traced to that single change.
        std::function<void(ui::GatewayPage&)> change;
        const char* message;
    };
    // setText puts in text that a user could not type into a digits-only field, such as "abc", so
    // the check made by the save itself is reached.
    auto set = [](QLineEdit* e, const char* text) { e->setText(QString::fromUtf8(text)); };
    const Case cases[] = {
        {"port 0", [&](auto& p) { set(p.eGWPort, "0"); }, "Порт не может быть равен 0"},
        {"monitor port 0", [&](auto& p) { set(p.eMonPort, "0"); }, "Порт не может быть равен 0"},
        {"ports clash", [&](auto& p) { set(p.eMonPort, "1502"); }, "совпадает с портом REDIZA1"},
        {"slave id 0", [&](auto& p) { set(p.eSlaveID, "0"); }, "Slave ID шлюза не может быть равен 0"},
        {"slave id 64", [&](auto& p) { set(p.eSlaveID, "64"); }, "«Slave ID шлюза»"},
        {"empty octet", [&](auto& p) { set(p.eNewIP[1], ""); }, "«Новый IP-адрес»"},
        {"0.x", [&](auto& p) { set(p.eNewIP[3], "0"); }, "Недопустимый IP-адрес"},
        {"loopback", [&](auto& p) { set(p.eNewIP[3], "127"); }, "Недопустимый IP-адрес"},
        {"multicast", [&](auto& p) { set(p.eNewIP[3], "224"); }, "Недопустимый IP-адрес"},
        {"broadcast", [&](auto& p) {
             for (QLineEdit* e : p.eNewIP) set(e, "255");
         }, "Недопустимый IP-адрес"},
        {"host all zeros", [&](auto& p) { set(p.eNewIP[0], "0"); }, "адресом сети"},
        {"host all ones", [&](auto& p) { set(p.eNewIP[0], "255"); }, "широковещательным адресом"},
        {"mask with a gap", [&](auto& p) { set(p.eMask[2], "0"); }, "Недопустимая маска подсети"},
        {"RTU address 0", [&](auto& p) { set(p.eRTUAddr, "0"); }, "Адрес на шине не может быть равен 0"},
        {"RTU address text", [&](auto& p) { set(p.eRTUAddr, "abc"); }, "«Адрес на шине»"},
        {"RTU delay empty", [&](auto& p) { set(p.eRTUDelay, ""); }, "«Задержка ответа»"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fills both groups again for each case, so that the bad value of the previous case does
        // not cause the refusal.
        fillTcp(1502, 1504);
        page().eRTUAddr->setText(QStringLiteral("21"));
        page().eRTUDelay->setText(QStringLiteral("0"));
        c.change(page());
        // The start of the case name picks the save button, so a new case for the RTU fields has
        // to be named "RTU...".
        const bool rtu = QByteArray(c.what).startsWith("RTU");
        prompts_.expectBox(QString::fromUtf8(c.message), platform::Answer::Ok, platform::Icon::Warning);
        const qsizetype mark = logMark();
        rtu ? page().bRTUSaveClick() : page().bTCPSaveClick();
        EXPECT_TRUE(prompts_.pending().isEmpty()) << prompts_.pending().join('|').toStdString();
        // Reads are permitted here; what must not happen is a write, because a refused save may
        // not leave part of the settings in the gateway.
        EXPECT_TRUE(requestsSince(mark).filter(QRegularExpression("^w")).isEmpty());
    }

    // A monitor port on one of the DALI VEXA ports is allowed; that VEXA port shows "--".
    fillTcp(1502, 1504);
    prompts_.expectBox(QStringLiteral("перезагрузите Шлюз ZI1"));
    page().bTCPSaveClick();
    EXPECT_EQ(simSettings("stored")["16"].toInt(), 1504);
    // The labels count up from the Modbus port: with 1502 they stand for 1503, 1504 and 1505. The
    // monitor port takes 1504, so index 1 shows dashes and index 2 keeps 1505.
    EXPECT_EQ(page().lDVPort[1]->text(), QStringLiteral("--"));
    EXPECT_EQ(page().lDVPort[2]->text(), QStringLiteral("1505"));

    // The RTU save: its five registers in order, each confirmed, then the store.
    page().eRTUAddr->setText(QStringLiteral("33"));
    page().cbRTUBaudRate->setCurrentIndex(10);
    page().cbRTUParity->setCurrentIndex(1);
    page().cbRTUStopBits->setCurrentIndex(1);
    page().eRTUDelay->setText(QStringLiteral("5"));
    prompts_.expectBox(QStringLiteral("перезагрузите Шлюз ZI1"));
    const qsizetype mark = logMark();
    page().bRTUSaveClick();
    // The RTU registers go in ascending order, and the lists are written as positions: position 10
    // is sent as w20=10, not as the baud rate 115200.
    EXPECT_EQ(requestsSince(mark), (QStringList{"w19=33", "r19", "w20=10", "r20", "w21=1", "r21",
                                                "w22=1", "r22", "w23=5", "r23", "w17=1"}));
    EXPECT_EQ(simSettings("stored")["19"].toInt(), 33);
    EXPECT_EQ(page().lBaudrate->text(), QStringLiteral("115200"));
}

TEST_F(GatewayTab, FailedRefreshShowsNoUpdateAndKeepsLabelsAndFields)
{
    REQUIRE_SIM();
    connectToSim();
    quickFailures();
    ui::GatewayPage& p = page();
    const QString ipShown = p.lIPcur->text();
    const QString portField = p.eGWPort->text();
    ASSERT_TRUE(sim->control("register 7 2570").startsWith("OK"));  // 10.10.x.x
    ASSERT_TRUE(sim->control("register 15 1234").startsWith("OK"));
    ASSERT_TRUE(sim->control("linkfault drop 1000").startsWith("OK"));
    // Silent for a few transactions in a row: the link is ended as a reset ends it.
    prompts_.expectBox(QStringLiteral("Соединение TCP разорвано"));
    statusLog_.clear();
    p.bTCPReadClick();
    sim->control("linkfault clear");

    EXPECT_FALSE(statusLog_.contains(QStringLiteral("Данные о шлюзе обновлены")));
    EXPECT_EQ(statusLog_.count(QStringLiteral("Ошибка чтения! Не удалось обновить сведения о шлюзе")), 1);
    EXPECT_EQ(p.lIPcur->text(), ipShown);
    EXPECT_EQ(p.eGWPort->text(), portField);

    // Once connected again the same buttons show the new values.
    connectTcp(sim->tcpPort(), 1);
    p.bTCPReadClick();
    EXPECT_TRUE(p.lIPcur->text().startsWith(QStringLiteral("10.10.")));
    EXPECT_EQ(p.eGWPort->text(), QStringLiteral("1234"));
}

// While a profile thread runs, the restart (which ends in a disconnect), the disconnect itself
// and the tab's reads are refused and say why; none of them reaches the gateway.
TEST_F(GatewayTab, WhileAProfileRunsTheRestartIsRefusedAndTheReadSaysTheBusIsBusy)
{
    REQUIRE_SIM();
    connectToSim();
    // No search ran: the thread ends at its first step, which is after the clicks below (its
    // end is handled on the window's thread).
    prompts_.allow(QStringLiteral("Нет объектов для сохранения"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().mFileSave->isEnabled(); }, 20000));
    const qsizetype mark = logMark();
    statusLog_.clear();
    main().mFileSave->trigger();
    ASSERT_TRUE(state().ProfileRunning);
    QTest::mouseClick(main().bReset, Qt::LeftButton);  // refused before its question
    page().bTCPReadClick();
    shot(&main(), "gateway_tab_profile_running.png");
    state().forms.Form3->TcpDisconnect();
    EXPECT_EQ(state().link.LinkState, link::kTcp);
    EXPECT_TRUE(state().link.tcp().connected());
    EXPECT_TRUE(requestsSince(mark).filter("w32").isEmpty());
    EXPECT_TRUE(statusLog_.contains(QStringLiteral("Дождитесь окончания сохранения или загрузки профиля сети")));
    EXPECT_TRUE(statusLog_.contains(
        QStringLiteral("Сведения о шлюзе не обновлены: шина занята сохранением или загрузкой профиля сети")));
    EXPECT_TRUE(statusLog_.filter(QStringLiteral("Ошибка чтения")).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state().ProfileRunning; }, 120000));
    EXPECT_TRUE(state().link.tcp().connected());
}

TEST_F(GatewayTab, TransparentModeSendsOnlyAWholeSixteenBitNumber)
{
    REQUIRE_SIM();
    connectToSim();
    ui::GatewayPage& p = page();
    // 65536 is the first value that does not fit into 16 bits; cutting it down would send 0, a
    // valid but different command.
    for (const char* bad : {"", "abc", "70000", "-1", "65536"}) {
        SCOPED_TRACE(bad);
        sim->clearFrameLog();
        const qsizetype mark = logMark();
        p.eDirDALICmd->setText(QString::fromLatin1(bad));
        p.bDirectClick();
        // The command is sent by a write to register 25, so a w25 entry would mean that the bad
        // input went out.
        EXPECT_TRUE(requestsSince(mark).filter("w25").isEmpty());
        EXPECT_EQ(p.lDALIDirReply->text(), QStringLiteral("Нет данных"));
    }
    EXPECT_TRUE(sim->frameLog().array().isEmpty());

    // QUERY ACTUAL LEVEL to short address 0 (0x01A0): status 3 and the answer.
    ASSERT_TRUE(sim->control("reading 0 level 77").startsWith("OK"));
    // 416 is 0x01A0, the query announced above; the reading was set to 77 first so that the answer
    // is known.
    p.eDirDALICmd->setText(QStringLiteral("416"));
    p.bDirectClick();
    EXPECT_EQ(p.lDALIDirStatus->text(), QStringLiteral("3"));
    EXPECT_EQ(p.lDALIDirReply->text(), QStringLiteral("77"));

    // Broadcast RECALL MAX LEVEL has no answer; the last status is shown.
    sim->clearFrameLog();
    p.eDirDALICmd->setText(QStringLiteral("65285"));
    p.bDirectClick();
    EXPECT_EQ(p.lDALIDirReply->text(), QStringLiteral("Нет данных"));
    EXPECT_EQ(p.lDALIDirStatus->text(), QStringLiteral("1"));
    const QJsonArray frames = sim->frameLog().array();
    // Exactly one frame is expected: a command without an answer must not be sent again as if it
    // had failed.
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].toObject()["frame"].toInt(), 0xFF05);

    // While a bus process runs the button is disabled and a click sends nothing.
    state().dali.MainDaliFlags.busy = true;
    // Calls the timer's handler directly, which updates the button at once without waiting for the
    // timer.
    main().tButtonBlockTimerTimer();
    EXPECT_FALSE(p.bDirect->isEnabled());
    const qsizetype mark = logMark();
    // Calls the click handler itself, which a disabled button does not prevent, so the handler too
    // has to respect the busy flag.
    p.bDirectClick();
    EXPECT_TRUE(requestsSince(mark).isEmpty());
    state().dali.MainDaliFlags.busy = false;
}

TEST_F(GatewayTab, FieldChecksReplaceTooLargeValuesAndFactoryValuesWriteNothing)
{
    // Starts the program without the simulator, so this test also runs where gateway-sim is not
    // installed.
    start();
    ui::GatewayPage& p = page();
    struct Case { QLineEdit* e; const char* typed; const char* message; const char* replaced; };
    // Each typed value is above its field's limit and is replaced by that limit: octets and delay
    // stop at 255, ports at 65535, slave id and bus address at 63.
    const Case cases[] = {
        {p.eNewIP[2], "300", "Введите корректное значение: 0...255", "255"},
        {p.eRTUDelay, "256", "Введите корректное значение: 0...255", "255"},
        {p.eMonPort, "65536", "Введите корректное значение: 0...65535", "65535"},
        {p.eSlaveID, "64", "Введите корректное значение: 0...63", "63"},
        {p.eRTUAddr, "99", "Введите корректное значение: 0...63", "63"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        prompts_.expectMessage(QString::fromUtf8(c.message));
        c.e->clear();
        // Keys arrive one at a time, as from a user: "30" is still accepted and the third digit
        // makes it 300, which raises the message and leaves 255.
        QTest::keyClicks(c.e, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.e->text(), QString::fromLatin1(c.replaced));
        EXPECT_EQ(base(c.e), platform::fromTColor(tc::EditedPink));
        EXPECT_TRUE(prompts_.pending().isEmpty());
    }
    // Letters do not get into the digits-only fields.
    p.eGWPort->clear();
    QTest::keyClicks(p.eGWPort, QStringLiteral("5a0"));
    EXPECT_EQ(p.eGWPort->text(), QStringLiteral("50"));

    // Factory values: fields only (no link here, so the refresh just reports its failure).
    p.bTCPResetClick();
    p.bRTUResetClick();
    QStringList ip;
    // Runs from index 3 down to 0 because the first octet sits in the last field.
    for (int k = 3; k >= 0; --k)
        ip << p.eNewIP[k]->text();
    EXPECT_EQ(ip.join('.'), QStringLiteral("10.0.6.1"));
    // The gateway octets are joined without dots: 10, 0, 6 and 0 read as 10060.
    EXPECT_EQ(p.eMainGW[3]->text() + p.eMainGW[2]->text() + p.eMainGW[1]->text() + p.eMainGW[0]->text(),
              QStringLiteral("10060"));
    EXPECT_EQ(p.eGWPort->text() + '/' + p.eSlaveID->text() + '/' + p.eMonPort->text(),
              QStringLiteral("502/1/5000"));
    EXPECT_TRUE(p.rbMonMode1->isChecked());
    EXPECT_EQ(p.eRTUAddr->text(), QStringLiteral("21"));
    EXPECT_EQ(p.cbRTUBaudRate->currentText(), QStringLiteral("19200"));
    // Factory values are marked pink like typed ones, since they are in the fields but not yet
    // saved to the gateway.
    for (QWidget* w : p.tcpFields() + p.rtuFields())
        EXPECT_EQ(base(w), platform::fromTColor(tc::EditedPink)) << w->objectName().toStdString();
}

}  // namespace
