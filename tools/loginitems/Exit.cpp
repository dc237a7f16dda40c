#include "Exit.h"

#include "ProgramInfo.h"

#include <cstdio>

namespace loginitems {

void print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
}

void complain(const std::string& text) {
    std::fprintf(stderr, "loginitems: %s\n", text.c_str());
}

int finished(int status) {
    std::string why;
    if (lumora::flushStandardOutput(why))
        return status;
    complain(why);
    return status == kExitDone ? kExitListFailed : status;
}

} // namespace loginitems
