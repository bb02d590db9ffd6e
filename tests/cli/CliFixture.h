#pragma once
// What the command-line tests share: kestrane-cli run as a user runs it (no terminal, so it asks
// nothing), and gateway-sim started on a scenario written into the test's folder.
#include "tests/fixtures/sim/RequireSim.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace dalicfg::testing {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// While it runs, `during` is called again and again (until it returns true) between short
// waits for the process to end: a test puts a fault in once the run has come to a point.
inline CliRun RunKestraneCli(const QStringList& args, const std::function<bool()>& during = {})
{
    QProcess p;
    p.setProgram(QStringLiteral(KESTRANE_CLI));
    p.setArguments(args);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    CliRun r;
    bool done = !during;
    QElapsedTimer waited;
    waited.start();
    while (!done && p.state() != QProcess::NotRunning && waited.elapsed() < 300000) {
        done = during();
        if (!done)
            p.waitForFinished(20);
    }
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "kestrane-cli did not finish: " << args.join(' ').toStdString();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The simulator on the scenario, or nothing (with the failure added to the test).
inline std::unique_ptr<SimProcess> StartSimOn(const QTemporaryDir& dir, const QByteArray& scenario)
{
    static int count = 0;
    const QString file = dir.filePath(QStringLiteral("scenario-%1.json").arg(++count));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(scenario) != scenario.size()) {
        ADD_FAILURE() << "cannot write the scenario";
        return nullptr;
    }
    f.close();
    SimOptions o;
    o.scenario = file;
    auto sim = std::make_unique<SimProcess>(o);
    QString error;
    if (!sim->start(&error)) {
        ADD_FAILURE() << "simulator: " << error.toStdString();
        return nullptr;
    }
    return sim;
}

inline QString TcpOf(const SimProcess& sim)
{
    return QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort());
}

}  // namespace dalicfg::testing
