/*
 * Starts a simulator from a JSON bus description, connects the main window to it over TCP through
 * its own buttons, searches for gear and opens the luminaire tab. connectTo has to succeed first,
 * because frames(), clearFrames() and gear() use sim_, which is null until then. Reads and saves
 * start on the widgets and are awaited with waitIdle, which keeps the event loop turning. Tests
 * then compare the display with the frames and gear state the simulator reports.
 */
#pragma once
// The luminaire tab against gateway-sim: a connected configurator on the tab, reads and saves
// as the user makes them, and the simulator's frame log and bus state.
#include "tests/kestrane/ShellFixture.h"
#include "kestrane/LedPage.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fCon.h"
#include "model/DeviceSearch.h"
#include "tests/fixtures/sim/RequireSim.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace dalicfg::testing {

namespace kt = dalicfg::testing;

inline const char* const kNoAnswer = "Устройство DALI не ответило";

class LedPageTest : public kt::ShellFixture {
protected:
    ui::LedPage& page() { return *main().ledPage(); }
    bool busy() { return state().dali.MainDaliFlags.busy; }

    bool connectTo(const QByteArray& json)
    {
        const QString path = home_.filePath(QStringLiteral("bus.json"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(json) != json.size())
            return false;
        // Closing flushes the buffered bytes, so the simulator finds the whole scenario when it
        // opens the path.
        f.close();
        kt::SimOptions o;
        o.scenario = path;
        sim_ = std::make_unique<kt::SimProcess>(o);
        QString error;
        if (!sim_->start(&error)) {
            ADD_FAILURE() << "simulator: " << error.toStdString();
            return false;
        }
        start();
        show();
        main().bConnClick();
        ui::TForm3& con = *state().forms.Form3;
        fillTcpFields(con, sim_->tcpPort());
        QTest::mouseClick(con.bGWConn, Qt::LeftButton);
        if (state().link.LinkState != link::kTcp) {
            ADD_FAILURE() << "no TCP link";
            return false;
        }
        if (!QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000))
            return false;
        // A failed assertion inside search() leaves just that function; the row count below is
        // what turns an empty result into false.
        search();
        main().PageControl1->setCurrentWidget(&page());
        return page().lbLEDList->count() > 0;
    }

    void search()
    {
        ui::NetworkPage& net = *main().networkPage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return net.bDevSearch->isEnabled(); }, 20000));
        net.bDevSearchClick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !net.deviceSearch().running(); }, 60000));
        QApplication::processEvents();
    }

    // Clicks a row as the user does and waits until the read is over.
    void readRow(int row)
    {
        page().lbLEDList->setCurrentRow(row);
        waitIdle();
    }
    void waitIdle()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // A click or save starts a timer before any bus work, so busy alone could be false
                // while the work is still to come.
                return !busy() && page().pLEDUpdate->isHidden() && !page().tLEDUpdate->isActive() &&
                       !page().tLEDSave->isActive();
            },
            60000));
    }
    void save()
    {
        page().bLEDSaveClick();
        waitIdle();
    }

    // Forward frames the gateway put on the bus since the last clearFrames(), as hex words.
    QStringList frames()
    {
        QStringList out;
        for (const QJsonValue& v : sim_->frameLog().array()) {
            const QJsonObject o = v.toObject();
            if (o.value("source").toString() == QLatin1String("gateway"))
                out << o.value("hex").toString().toUpper();
        }
        return out;
    }
    void clearFrames() { sim_->clearFrameLog(); }
    // The index is the position in the simulator's gear array, not a short address.
    QJsonObject gear(int index) { return sim_->busState().object()["gear"].toArray()[index].toObject(); }

    std::unique_ptr<kt::SimProcess> sim_;
};

inline QStringList readFrames(int addr)
{
    // The address byte is 2 * addr + 1, so address 0 gives 01 and address 2 gives 05.
    const QString a = QStringLiteral("%1").arg(2 * addr + 1, 2, 16, QLatin1Char('0')).toUpper();
    QStringList out;
    for (const char* q : {"A5", "A1", "A2", "A4", "A3", "9A", "C0", "C1", "90", "A0"})
        out << a + QString::fromLatin1(q);
    // One query for each of the 16 scenes, B0 to BF. With the ten before and seven after, a full
    // read is 33 frames, a length tests also use to cut the read-back off a save.
    for (int n = 0; n < 16; ++n)
        out << a + QString::number(0xB0 + n, 16).toUpper();
    // Product code at bank 0 location 255, then the firmware at locations 9 and 10.
    out << "C300" << "A3FF" << a + "C5" << "C300" << "A309" << a + "C5" << a + "C5";
    return out;
}

}  // namespace dalicfg::testing
