// How loginitems answers and ends: its output, its one-line complaints on
// standard error, its exit statuses, and the last check that its output was
// written.
//
// Guarantees: every failure is said in one line on standard error, prefixed
// with "loginitems: "; output lost to a full disk or a closed pipe turns a
// success into status 1. Meant for one thread.
#ifndef LUMORA_LOGINITEMS_EXIT_H
#define LUMORA_LOGINITEMS_EXIT_H

#include <string>

namespace loginitems {

enum ExitStatus {
    kExitDone = 0,         // done (also when remove found nothing, which it says)
    kExitListFailed = 1,   // the list could not be read or changed, or the output written
    kExitUsage = 2,        // a usage error
    kExitPathUnusable = 3, // a path that cannot be stored
    // audit: something starts at the next login that no package, portal,
    // snap or the kit wrote
    kExitUnclaimedStarts = 4,
};

// Writes `text` to standard output (finished() says when it was lost).
void print(const std::string& text);

// Writes "loginitems: TEXT" and a line feed to standard error.
void complain(const std::string& text);

// `status` once standard output is flushed; kExitListFailed, after saying
// why, when output was lost and `status` was kExitDone or
// kExitUnclaimedStarts.
int finished(int status);

} // namespace loginitems

#endif
