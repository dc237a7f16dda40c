// The checks that decide what happens to a login item, shared by the
// programs that store items and the ones that start or list them, so that
// each program accepts, starts and explains an item the same way.
//
// - isStorablePath: whether the login item store can keep a path and give it
//   back unchanged (LumoraBootLoader and `loginitems add` refuse any other).
// - LoginItemStartCheck: what loginwindow-start does with each item of the
//   lists at login, in the order it reads them (start it, or skip it for a
//   stated reason); `loginitems list` shows the same verdicts.
#ifndef LUMORA_LOGIN_ITEM_CHECKS_H
#define LUMORA_LOGIN_ITEM_CHECKS_H

#include "PlatformTypes.h"

#include <cstddef>
#include <set>
#include <string>

namespace lumora {

// The longest path, in bytes, that the programs store: LumoraBootLoader makes
// the daemon's path in a buffer of 1,000 bytes with its NUL.
constexpr std::size_t kLongestStorablePath = 999;

// True when the `length` bytes at `path` are at most kLongestStorablePath
// bytes of ASCII without control characters other than tab, line feed and
// carriage return: the store's text is ASCII, and a property-list file cannot
// hold the other control characters.
bool isStorablePath(const char* path, std::size_t length);

// A path made safe for one line of text: bytes outside printable ASCII and
// the backslash become \xNN.
std::string printablePath(const std::string& bytes);

// Why an item could not be started, after the platform's launch result.
std::string launchFailure(OSErr err);

// The verdict on one item of a login item list.
struct LoginItemVerdict {
    enum Kind {
        start,     // would be started: `executable` runs
        duplicate, // its path was listed before, so it starts at most once
        skipped,   // cannot be started: `reason` says why
    };
    Kind kind = skipped;
    bool hasPath = false;   // `path` holds the item's "Path" (a string)
    std::string path;       // as UTF-8 bytes (whatever the verdict, when hasPath)
    std::string executable; // when kind is start
    bool hide = false;      // "Hide" is the platform's true
    std::string reason;     // when kind is skipped or duplicate
};

// Judges the items of the lists in the order loginwindow-start reads them:
// an item whose path came before with a usable path (in this list or an
// earlier one, started or not) is a duplicate. Checks the file system (launchableExecutable) and
// starts nothing.
class LoginItemStartCheck {
public:
    // `item` is an element of a list as CFArrayGetValueAtIndex gives it.
    LoginItemVerdict judge(const void* item);

private:
    std::set<std::string> seen; // usable paths already judged
};

} // namespace lumora

#endif
