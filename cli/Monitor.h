#pragma once
// kestrane-cli monitor: a headless bus capture for a box left on site. Reads the gateway's
// monitor port or the programmer's serial line, keeps every line with its time and writes them as
// the monitor's log or as CSV with the decoded columns, rotated daily or by size: rows reach the
// current file within a second, and each file is written whole when it is done;
// reconnects with a back-off and notes the gap; ends cleanly on Ctrl-C or SIGTERM. --decode reads
// a saved log or CSV offline.
#include <QStringList>

#include <cstdio>

namespace dalicfg::cli {

class Console;

int RunMonitor(const QStringList& args, Console& console, std::FILE* out);

}  // namespace dalicfg::cli
