#pragma once
// What a window program answers on the command line before any window exists: --help and
// --version print and end the program (they must work without a display); every other argument is
// left alone, as the programs read none.
#include <optional>

namespace dalicfg::platform {

// The exit status when argv asked for --help/-h or --version, otherwise nothing.
std::optional<int> AnswerInfoOptions(int argc, char** argv, const char* program,
                                     const char* version, const char* help);

}  // namespace dalicfg::platform
