/*
 * Answers the first help or version option in argv order, writing to stdout, and hands back an
 * exit status.
 */
#include "platform/CommandLine.h"

#include <cstdio>
#include <cstring>

namespace dalicfg::platform {

std::optional<int> AnswerInfoOptions(int argc, char** argv, const char* program,
                                     const char* version, const char* help)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(help, stdout);
            // Output is buffered, so a full disk or closed pipe may show only at the flush; status
            // 1 reports it.
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", program, version);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    return std::nullopt;
}

}  // namespace dalicfg::platform
