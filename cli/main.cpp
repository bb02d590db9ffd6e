// kestrane-cli: network profiles of DALI gateways from the command line.
#include "cli/Cli.h"
#include "cli/Console.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    dalicfg::cli::Console console(stderr, isatty(STDIN_FILENO) != 0, isatty(STDERR_FILENO) != 0);
    console.install();
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return dalicfg::cli::RunCli(args, console, stdout);
}
