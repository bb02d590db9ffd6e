#include "platform/CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dalicfg::platform {

namespace {

// The options QGuiApplication and QApplication take from every program, with one or two dashes.
// Those with a value take it as the next argument; style, stylesheet and qmljsdebugger also as
// "=value".
const char* const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                       "qwindowgeometry", "qwindowtitle", "qwindowicon", "session",
                                       "display", "name", "title", "geometry", "style",
                                       "stylesheet"};
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "testability"};
const char* const kQtEqualsOptions[] = {"style=", "stylesheet=", "qmljsdebugger="};

// How many arguments a Qt option at argv[i] takes up (itself and its value), 0 when it is none.
int QtOptionLength(int argc, char** argv, int i)
{
    const char* a = argv[i];
    if (a[0] != '-')
        return 0;
    const char* name = a[1] == '-' ? a + 2 : a + 1;
    for (const char* o : kQtValueOptions)
        if (std::strcmp(name, o) == 0)
            return i + 1 < argc ? 2 : 0;
    for (const char* o : kQtFlagOptions)
        if (std::strcmp(name, o) == 0)
            return 1;
    for (const char* o : kQtEqualsOptions)
        if (std::strncmp(name, o, std::strlen(o)) == 0)
            return 1;
    return 0;
}

int Refuse(const WindowProgramArgs& info, const char* what, const char* arg)
{
    std::fprintf(stderr, "%s: %s: %s\n%s\nПодробнее: %s --help\n", info.program, what, arg,
                 info.usage, info.program);
    std::fflush(stderr);
    return 2;
}

}  // namespace

StartArgs ReadStartArgs(int argc, char** argv, const WindowProgramArgs& info)
{
    // --help and --version win wherever they stand, as before.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s\n%s", info.usage, info.help);
            return {std::fflush(stdout) == 0 ? 0 : 1, {}};
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", info.program, info.version);
            return {std::fflush(stdout) == 0 ? 0 : 1, {}};
        }
    }
    StartArgs args;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!optionsEnded) {
            if (const int n = QtOptionLength(argc, argv, i)) {
                i += n - 1;
                continue;
            }
            if (std::strcmp(a, "--") == 0) {
                optionsEnded = true;
                continue;
            }
            if (a[0] == '-' && a[1] != '\0')
                return {Refuse(info, "неизвестный параметр", a), {}};
        }
        // An empty name is refused, so an empty file means none was given yet.
        if (!info.takesFile || !args.file.empty())
            return {Refuse(info, "лишний аргумент", a), {}};
        if (a[0] == '\0')
            return {Refuse(info, "пустое имя файла", "\"\""), {}};
        args.file = a;
    }
    return args;
}

void PrepareRuntimeDir()
{
    const char* set = std::getenv("XDG_RUNTIME_DIR");
    if (set && *set)
        return;
    // The folder Qt itself falls back to: <temp>/runtime-<user>.
    const uid_t uid = geteuid();
    std::string user;
    if (const passwd* pw = getpwuid(uid); pw && pw->pw_name && *pw->pw_name)
        user = pw->pw_name;
    else
        user = std::to_string(uid);
    std::string dir = std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    dir += "/runtime-" + user;
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    // Someone else's folder, or a link planted in a shared /tmp, is not ours to use.
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid)
        return;
    if ((st.st_mode & 07777) != 0700 && chmod(dir.c_str(), 0700) != 0)
        return;
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

}  // namespace dalicfg::platform
