// Saves the faces of the configurator as PNGs for review: the connect face, the connection
// window, the window connected to gateway-sim over TCP, and after a device search the network,
// luminaire and sensor tabs (each with its first device opened).
//   kestrane_screenshots <output folder>
// With KES_SHOT_GATEWAY=ADDRESS the tool connects to a gateway already listening there on port
// 502 (scripts/pictures runs the simulator at the factory address in a network of its own), so
// the pictures show what a user on site sees; otherwise it starts a simulator on loopback.
#include "kestrane/AppState.h"
#include "kestrane/KestraneApp.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fCon.h"
#include "kestrane/KorvisPage.h"
#include "kestrane/LedPage.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/fMainForm.h"
#include "platform/UiLook.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>

using namespace dalicfg;

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::applyUiLook();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QDir().mkpath(out);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QDir().mkpath(home.filePath(QStringLiteral("data")));
    QDir::setCurrent(home.path());
    if (qEnvironmentVariableIsEmpty("GATEWAY_SIM"))
        qputenv("GATEWAY_SIM", KES_GATEWAY_SIM_EXE);

    const QString given = qEnvironmentVariable("KES_SHOT_GATEWAY");
    QStringList octets = QStringList {"127", "0", "0", "1"};
    quint16 port = 502;
    std::unique_ptr<testing::SimProcess> sim;
    if (!given.isEmpty()) {
        octets = given.split(QLatin1Char('.'));
        if (octets.size() != 4) {
            std::fprintf(stderr, "KES_SHOT_GATEWAY: an IPv4 address\n");
            return 1;
        }
    } else {
        testing::SimOptions o;
        o.scenario = QStringLiteral("demo.json");
        sim = std::make_unique<testing::SimProcess>(o);
        QString error;
        if (!sim->start(&error)) {
            std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
            return 1;
        }
        port = sim->tcpPort();
    }

    ui::AppState state;
    ui::KestraneApp windows(state);
    ui::TForm1& main = windows.mainWindow();
    main.show();
    QTest::qWait(300);
    main.grab().save(out + QStringLiteral("/kestrane-connect-face.png"));

    main.bConnClick();
    ui::TForm3& con = *state.forms.Form3;
    con.eIP3->setText(octets[0]);
    con.eIP2->setText(octets[1]);
    con.eIP1->setText(octets[2]);
    con.eIP0->setText(octets[3]);
    con.EPort_gw->setText(QString::number(port));
    QTest::qWait(200);
    con.grab().save(out + QStringLiteral("/kestrane-connection-window.png"));

    QTest::mouseClick(con.bGWConn, Qt::LeftButton);
    QTest::qWait(1500);
    main.grab().save(out + QStringLiteral("/kestrane-connected.png"));
    main.PageControl1->setCurrentIndex(1);
    QTest::qWait(300);
    main.grab().save(out + QStringLiteral("/kestrane-connected-network.png"));

    ui::NetworkPage& net = *main.networkPage();
    QTest::qWaitFor([&] { return net.bDevSearch->isEnabled(); }, 2000);
    QTest::mouseClick(net.bDevSearch, Qt::LeftButton);
    QTest::qWaitFor([&] { return !net.deviceSearch().running(); }, 60000);
    QTest::qWait(300);
    main.grab().save(out + QStringLiteral("/kestrane-network-searched.png"));
    // Each device tab, then with its first device opened.
    const std::pair<QWidget*, QListWidget*> tabs[] = {
        {main.ledPage(), main.ledPage()->lbLEDList},
        {main.korvisPage(), main.korvisPage()->lbSensorList}};
    const char* names[] = {"luminaire", "sensor"};
    for (int i = 0; i < 2; ++i) {
        auto [page, list] = tabs[i];
        main.PageControl1->setCurrentWidget(page);
        QTest::qWait(300);
        const QString base = out + QStringLiteral("/kestrane-%1-tab").arg(QLatin1String(names[i]));
        main.grab().save(base + QStringLiteral(".png"));
        if (list->count() == 0)
            continue;
        QTest::qWaitFor([&] { return list->isEnabled(); }, 2000);
        list->setCurrentRow(0);
        const QRect r = list->visualItemRect(list->item(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QTest::qWait(3000);
        main.grab().save(base + QStringLiteral("-opened.png"));
    }
    std::printf("%s\n", qPrintable(out));
    return 0;
}
