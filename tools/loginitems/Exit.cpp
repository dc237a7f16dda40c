#include "Exit.h"

#include "ProgramInfo.h"

#include <cstdio>

namespace loginitems {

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
