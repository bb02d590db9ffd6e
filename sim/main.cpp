/*
 * Turns the command line into a running simulator: the arguments are parsed into a config, a given
 * scenario is resolved against the data folder, and SimApp is started before the Qt event loop
 * takes over. Errors go to stderr, with exit code 2 for bad arguments or an unresolved scenario
 * and 1 for a failed start. Help and version print to stdout and exit with 0.
 */
#include "sim/SimApp.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

#ifndef KES_VERSION
#define KES_VERSION "0"
#endif

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Without this, writing to a connection whose other end has closed would end the process; now
    // the write fails with an error.
    std::signal(SIGPIPE, SIG_IGN);
    dalicfg::sim::SimConfig config;
    QString error;
    bool helpOnly = false, versionOnly = false;
    if (!dalicfg::sim::parseArguments(app.arguments().mid(1), &config, &error, &helpOnly, &versionOnly)) {
        std::fprintf(stderr, "gateway-sim: %s\n%s", error.toLocal8Bit().constData(),
                     dalicfg::sim::usageText().toLocal8Bit().constData());
        return 2;
    }
    if (helpOnly) {
        std::printf("%s", dalicfg::sim::usageText().toLocal8Bit().constData());
        return 0;
    }
    if (versionOnly) {
        std::printf("gateway-sim %s\n", KES_VERSION);
        return 0;
    }
    // The shipped scenarios sit in ../share/kestrane-sim beside bin/, wherever the program is
    // installed; the build tree gets a copy in the same place.
    if (!config.scenario.isEmpty()) {
        const QString dataDir = QCoreApplication::applicationDirPath() + "/../share/kestrane-sim";
        if (!dalicfg::sim::resolveScenario(config.scenario, dataDir, &config.scenario, &error)) {
            std::fprintf(stderr, "gateway-sim: %s\n", error.toLocal8Bit().constData());
            return 2;
        }
    }
    dalicfg::sim::SimApp sim(config);
    if (!sim.start(&error)) {
        std::fprintf(stderr, "gateway-sim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return app.exec();
}
