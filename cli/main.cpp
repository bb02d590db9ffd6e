// kestrane-cli: network profiles of DALI gateways from the command line.
#include "cli/Cli.h"
#include "cli/Console.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <string_view>
#include <unistd.h>

int main(int argc, char** argv)
{
    // The report lays out its PDF pages with Qt Gui's fonts: that needs a GUI application,
    // which on a machine without a display runs on the offscreen platform.
    const bool report = argc > 1 && std::string_view(argv[1]) == "report";
    std::unique_ptr<QCoreApplication> app;
    if (report) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    dalicfg::cli::Console console(stderr, isatty(STDIN_FILENO) != 0, isatty(STDERR_FILENO) != 0);
    console.install();
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return dalicfg::cli::RunCli(args, console, stdout);
}
