#pragma once
// A configurator connected over Modbus-TCP to gateway-sim with a scenario of Korvis sensors,
// the device search run and the sensor tab shown, for the sensor tab and its windows.
// Set KES_SCREENSHOT_DIR to keep pictures.
#include "tests/kestrane/ShellFixture.h"
#include "kestrane/KorvisPage.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fCon.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace dalicfg::testing {

// Builds a 16-bit DALI frame: the short address with its low bit set for a command, then the
// command byte. Address 3 with command 0x90 gives 7 << 8 | 0x90 = 0x0790.
inline int Q(int addr, int cmd) { return (2 * addr + 1) << 8 | cmd; }

// Every frame is followed by a space, the last one too: 0x0790 gives "0790 ", so expected strings
// need it.
inline std::string hex(const std::vector<int>& v)
{
    std::string s;
    for (int f : v) s += QString::asprintf("%04X ", f).toStdString();
    return s;
}

class SensorFixture : public ShellFixture {
protected:
    ui::KorvisPage& page() { return *main().korvisPage(); }

    bool connectAndSearch(const char* scenario, int sensorRows)
    {
        const QString path = home_.filePath(QStringLiteral("korvis.json"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(scenario) <= 0) return false;
        f.close();
        SimOptions o;
        o.scenario = path;
        if (verbose_) o.extraArgs << QStringLiteral("--verbose");
        sim_ = std::make_unique<SimProcess>(o);
        QString error;
        if (!sim_->start(&error)) {
            if (qEnvironmentVariable("CI") != QLatin1String("true")) skip_ = true;
            else ADD_FAILURE() << "simulator: " << error.toStdString();
            return false;
        }
        start();
        show();
        main().bConnClick();
        ui::TForm3& con = *state().forms.Form3;
        fillTcpFields(con, sim_->tcpPort());
        QTest::mouseClick(con.bGWConn, Qt::LeftButton);
        if (state().link.LinkState != link::kTcp) return false;
        if (!QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000)) return false;
        search();
        main().PageControl1->setCurrentWidget(&page());
        // The state poll would add its own frames between the ones a test looks at.
        page().tSnsStateUpd->stop();
        return page().lbSensorList->count() == sensorRows;
    }

    void search()
    {
        // A search begins only on a free bus. The last processEvents delivers what the search left
        // queued, before the list is counted.
        ui::NetworkPage& net = *main().networkPage();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !state().dali.MainDaliFlags.busy; }, 20000));
        net.bDevSearchClick();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !net.deviceSearch().running(); }, 60000));
        QApplication::processEvents();
    }

    // Selects a row as a click does and waits for its refresh.
    void select(int row)
    {
        page().lbSensorList->setCurrentRow(row);
        waitRefreshed();
    }
    void waitRefreshed()
    {
        // Both conditions are needed: the bus can be idle while the refresh timer is still
        // pending, and busy after the timer has stopped.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !page().tSnsUpdate->isActive() && !state().dali.MainDaliFlags.busy; }, 20000));
    }

    // Empties the log, so each call returns the gateway's frames since the previous one. Call it
    // once the bus is quiet, as a frame arriving between the read and the clearing is lost.
    std::vector<int> frames()
    {
        std::vector<int> out;
        for (const QJsonValue& e : sim_->frameLog().array())
            if (e.toObject().value("source").toString() == QLatin1String("gateway"))
                out.push_back(e.toObject().value("frame").toInt());
        sim_->clearFrameLog();
        return out;
    }

    // An index past the end gives an empty object, not an error.
    QJsonObject sensor(int i) { return sim_->busState().object().value("sensors").toArray().at(i).toObject(); }

    void screenshot(QWidget* w, const QString& name)
    {
        if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
            w->grab().save(QDir(dir).filePath(name));
    }

    // The Modbus requests the simulator took since `from` (a position in its log, which needs
    // verbose_) that read or wrote register reg; each attempt of a transaction counts.
    int readsOf(int reg, qsizetype from) { return logLines(QStringLiteral("modbus tcp read %1 x1").arg(reg), from); }
    int writesOf(int reg, qsizetype from) { return logLines(QStringLiteral("modbus tcp write %1 =").arg(reg), from); }
    int logLines(const QString& what, qsizetype from)
    {
        int n = 0;
        for (const QString& l : sim_->logText().mid(from).split('\n'))
            if (l.contains(what)) ++n;
        return n;
    }
    qsizetype logMark() { return sim_->logText().size(); }

    std::unique_ptr<SimProcess> sim_;
    bool skip_ = false;
    bool verbose_ = false;  // the simulator logs every Modbus request
};

// A macro because GTEST_SKIP and ASSERT_TRUE return only from the function they stand in, here the
// test body.
#define CONNECT_OR_SKIP_WITH(scenario, rows)                       \
    do {                                                           \
        const bool connected = connectAndSearch(scenario, rows);   \
        if (skip_) GTEST_SKIP() << "gateway-sim is not available"; \
        ASSERT_TRUE(connected);                                    \
    } while (0)

}  // namespace dalicfg::testing
