#include "ProgramInfo.h"

#include <cstdio>
#include <cstring>

namespace lumora {

namespace {

// Flushes standard output: a help text lost to a full disk or a closed pipe
// is a failure, not a success.
int finish() {
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

} // namespace

const char* kitVersion() {
    return LUMORA_VERSION;
}

int printHelp(const ProgramInfo& info) {
    std::fputs(info.usage, stdout);
    std::fputs("\n", stdout);
    std::fputs(info.help, stdout);
    return finish();
}

int printVersion(const ProgramInfo& info) {
    std::printf("%s (Lumora kit) %s\n", info.name, kitVersion());
    return finish();
}

int answerHelpOrVersion(int argc, char** argv, const ProgramInfo& info) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0)
            return printHelp(info);
        if (std::strcmp(argv[i], "--version") == 0)
            return printVersion(info);
    }
    return -1;
}

} // namespace lumora
