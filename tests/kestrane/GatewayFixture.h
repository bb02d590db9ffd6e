#pragma once
// The configurator connected to gateway-sim over TCP, as a user connects: the connection window's
// fields and its connect button. Used by the gateway tab, command manager and register viewer
// tests.
#include "ShellFixture.h"
#include "kestrane/GatewayPage.h"
#include "kestrane/fCon.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

namespace dalicfg::testing {

#define REQUIRE_SIM()                                                                        \
    do {                                                                                     \
        if (SimProcess::executable().isEmpty()) {                                            \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                         \
                FAIL() << "gateway-sim is missing";                                          \
            GTEST_SKIP() << "gateway-sim is missing";                                        \
        }                                                                                    \
    } while (0)

class GatewayFixture : public ShellFixture {
protected:
    // Starts the simulator (Modbus requests logged) and the program, connected over TCP.
    void connectToSim(const QString& scenario = QStringLiteral("small.json"))
    {
        SimOptions o;
        o.scenario = scenario;
        o.extraArgs << QStringLiteral("--verbose");
        sim = std::make_unique<SimProcess>(o);
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
        start();
        show();
        connectTcp(sim->tcpPort(), 1);
    }

    void connectTcp(quint16 port, int slaveId)
    {
        ui::TForm3& con = *state().forms.Form3;
        main().mToolsConnectionClick();
        fillTcpFields(con, port, slaveId);
        con.TcpConnect();
        ASSERT_EQ(state().link.LinkState, link::kTcp);
        con.close();
        // The connection watch fills the gateway tab once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page().lHWver->text() != QStringLiteral("--"); }, 20000));
    }

    ui::GatewayPage& page() { return *main().gatewayPage(); }

    QJsonArray simRegisters() { return QJsonDocument::fromJson(sim->control("registers").toUtf8()).array(); }
    QJsonObject simSettings(const char* which)
    {
        return QJsonDocument::fromJson(sim->control(QStringLiteral("settings ") + QLatin1String(which)).toUtf8())
            .object();
    }

    // The Modbus requests the simulator served since `from` (a position in its log), as
    // "w8=276" for a write and "r8" for a single read; image reads and the periodic watch's
    // reads of the bus-fault register are left out.
    QStringList requestsSince(qsizetype from)
    {
        QStringList out;
        static const QRegularExpression write(QStringLiteral(R"(modbus tcp write (\d+) = (\d+))"));
        static const QRegularExpression read(QStringLiteral(R"(modbus tcp read (\d+) x1\b)"));
        for (const QString& line : sim->logText().mid(from).split('\n')) {
            if (auto m = write.match(line); m.hasMatch())
                out << QStringLiteral("w%1=%2").arg(m.captured(1), m.captured(2));
            else if (auto r = read.match(line); r.hasMatch() && r.captured(1) != QLatin1String("29"))
                out << QStringLiteral("r%1").arg(r.captured(1));
        }
        return out;
    }
    qsizetype logMark() { return sim->logText().size(); }

    // Short time-outs and one attempt, so failure paths end quickly.
    void quickFailures()
    {
        state().settings.retryCount = 1;
        state().settings.tcpTimeout = 50;
    }

    std::unique_ptr<SimProcess> sim;
};

}  // namespace dalicfg::testing
