#include "ProgramInfo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace lumora {

namespace {

// Whether output was lost, and the first reason the system gave.
bool outputLost = false;
int outputError = 0;

// Flushes standard output: a help text lost to a full disk or a closed pipe
// is a failure, not a success.
int finish() {
    std::string why;
    return flushStandardOutput(why) ? 0 : 1;
}

// Writes text to standard output, keeping the reason of the first failure:
// a text longer than the buffer is written before the last flush, whose
// failure would no longer know why.
void put(const char* text) {
    const bool failedBefore = std::ferror(stdout) != 0;
    errno = 0;
    if ((std::fputs(text, stdout) == EOF || std::ferror(stdout)) && !failedBefore && !outputLost) {
        outputError = errno;
        outputLost = true;
    }
}

} // namespace

bool flushStandardOutput(std::string& why) {
    errno = 0;
    if (std::fflush(stdout) != 0) {
        if (!outputLost)
            outputError = errno;
        outputLost = true;
    } else if (std::ferror(stdout)) {
        outputLost = true;
    }
    if (!outputLost)
        return true;
    why = "cannot write to standard output";
    if (outputError != 0)
        why += std::string(": ") + std::strerror(outputError);
    return false;
}

const char* kitVersion() {
    return LUMORA_VERSION;
}

int printHelp(const ProgramInfo& info) {
    put(info.usage);
    put("\n");
    put(info.help);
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
