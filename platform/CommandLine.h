#pragma once
// What a window program settles on the command line before any window exists: --help and
// --version print and end the program (they must work without a display), an argument it does
// not take ends it with status 2 and a word on what it takes, and the session's runtime folder is
// made ready for Qt.
#include <optional>
#include <string>

namespace dalicfg::platform {

struct WindowProgramArgs {
    const char* program;  // the name the messages give
    const char* version;
    const char* help;     // printed for --help after the usage line
    const char* usage;    // one line, also given on a refused argument
    bool takesFile;       // one argument that is not an option: a file to open
};

struct StartArgs {
    std::optional<int> exit;  // set: end here with this status, no window
    std::string file;         // the file argument, empty when none was given
};

// Reads argv; Qt's own options (-platform, -style, ...) are left for QApplication.
StartArgs ReadStartArgs(int argc, char** argv, const WindowProgramArgs& info);

// Without a session (a shell over ssh, su, a container) XDG_RUNTIME_DIR is unset and Qt warns on
// every start before falling back to <temp>/runtime-<user>. This prepares that same folder
// (private, 0700, ours) and names it in the environment, so Qt finds a sound one and says
// nothing. A folder it cannot trust is left alone, and Qt's own check then speaks. Call before
// QApplication.
void PrepareRuntimeDir();

}  // namespace dalicfg::platform
