/*
 * Starts the simulator from its command line and runs the Qt event loop, exiting with 2 for bad
 * arguments and 1 for a failed start.
 */
#include "sim/SimApp.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Writing to a connection the peer has closed would otherwise end the process; now the write
    // just fails.
    std::signal(SIGPIPE, SIG_IGN);
    dalicfg::sim::SimConfig config;
    QString error;
    bool helpOnly = false;
    if (!dalicfg::sim::parseArguments(app.arguments().mid(1), &config, &error, &helpOnly)) {
        std::fprintf(stderr, "gateway-sim: %s\n%s", error.toLocal8Bit().constData(),
                     dalicfg::sim::usageText().toLocal8Bit().constData());
        return 2;
    }
    if (helpOnly) {
        std::printf("%s", dalicfg::sim::usageText().toLocal8Bit().constData());
        return 0;
    }
    dalicfg::sim::SimApp sim(config);
    if (!sim.start(&error)) {
        std::fprintf(stderr, "gateway-sim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return app.exec();
}
