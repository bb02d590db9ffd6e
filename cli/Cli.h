#pragma once
// kestrane-cli: the commands. Exit status 0 success (and no difference), 1 differences found by
// diff or nothing to replace, 2 any failure.
#include <QStringList>

#include <cstdio>

namespace dalicfg::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitDiffers = 1;
inline constexpr int kExitFailure = 2;

class Console;

// args without the program name; results go to out, messages and progress to the console.
int RunCli(const QStringList& args, Console& console, std::FILE* out);

}  // namespace dalicfg::cli
