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
    // A report that was not delivered is no answer of the audit either.
    return status == kExitDone || status == kExitUnclaimedStarts ? kExitListFailed : status;
}

} // namespace loginitems
