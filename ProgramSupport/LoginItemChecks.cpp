/*
 * Decides what happens to each login item and explains the decision in text. For each record,
 * judge checks its type, then its "Path" (through pathOfItem), then whether the path came earlier,
 * then whether it can be launched, and stops at the first failure with a reason set. The seen set
 * keeps its state across calls, so one checker must judge every list of a login in order. The free
 * helpers test whether a path can be stored, escape bytes for one line of text, and turn launch
 * errors into words.
 */
#include "LoginItemChecks.h"

#include "PlatformCollections.h"
#include "PlatformObjects.h"
#include "PlatformStrings.h"
#include "PlatformLaunch.h"

#include <climits>
#include <cstdio>
#include <vector>

namespace lumora {

namespace {

// What an item's "Path" gives: true with the path when it is usable;
// otherwise false with `why` (and the path in `path` when it is a string).
bool pathOfItem(CFDictionaryRef item, LoginItemVerdict& verdict) {
    const void* value = CFDictionaryGetValue(item, CFSTR("Path"));
    if (value == nullptr) {
        verdict.reason = "no \"Path\"";
        return false;
    }
    if (CFGetTypeID(value) != CFStringGetTypeID()) {
        verdict.reason = "\"Path\" is not a string";
        return false;
    }
    CFStringRef text = static_cast<CFStringRef>(value);
    std::vector<char> buffer(PATH_MAX);
    // The buffer holds PATH_MAX bytes including the NUL. hasPath is set before the absolute check,
    // so a relative path is still reported next to its reason.
    if (CFStringGetCString(text, buffer.data(), PATH_MAX, kCFStringEncodingASCII)) {
        verdict.hasPath = true;
        verdict.path = buffer.data();
        if (verdict.path.empty() || verdict.path[0] != '/') {
            verdict.reason = "path is not absolute";
            return false;
        }
        return true;
    }
    // Tell the three refusals of the ASCII conversion apart through UTF-8: a
    // character outside ASCII, a path longer than the kernel takes, U+0000.
    std::vector<char> whole(static_cast<size_t>(CFStringGetLength(text)) * 3 + 1);
    if (!CFStringGetCString(text, whole.data(), static_cast<CFIndex>(whole.size()),
                            kCFStringEncodingUTF8)) {
        verdict.reason = "path holds a NUL character";
        return false;
    }
    verdict.hasPath = true;
    verdict.path = whole.data();
    bool ascii = true;
    // When every byte is ASCII, length is the only refusal left. With a PATH_MAX of 4096, the
    // message is "longer than 4095 bytes".
    for (unsigned char c : verdict.path)
        ascii = ascii && c < 0x80;
    verdict.reason = ascii ? "path is longer than " + std::to_string(PATH_MAX - 1) + " bytes"
                           : "path is not ASCII";
    return false;
}

} // namespace

bool isStorablePath(const char* path, std::size_t length) {
    if (length > kLongestStorablePath)
        return false;
    for (std::size_t i = 0; i < length; i++) {
        unsigned char byte = static_cast<unsigned char>(path[i]);
        // Tab, line feed and carriage return pass, and so does 0x7F. A byte of 0x1B or 0xC3 fails.
        if (byte > 0x7F || (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r'))
            return false;
    }
    return true;
}

std::string printablePath(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        // A newline becomes "\x0A" and a backslash becomes "\x5C". The buffer of 5 holds the four
        // characters and the NUL.
        if (c < 0x20 || c >= 0x7F || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string launchFailure(OSErr err) {
    switch (err) {
    case fnfErr:
        return "not found (nothing at the path, or a bundle without its executable)";
    case permErr:
        return "not launchable (not an executable file)";
    case memFullErr:
        return "cannot be started: the system refused a new process";
    default:
        return "cannot be started (error " + std::to_string(err) + ")";
    }
}

LoginItemVerdict LoginItemStartCheck::judge(const void* item) {
    LoginItemVerdict verdict;
    if (item == nullptr || CFGetTypeID(item) != CFDictionaryGetTypeID()) {
        verdict.reason = "not a login item record";
        return verdict;
    }
    CFDictionaryRef record = static_cast<CFDictionaryRef>(item);
    // Only the exact kCFBooleanTrue hides the item; a missing value or any other value leaves hide
    // false.
    verdict.hide = CFDictionaryGetValue(record, CFSTR("Hide")) == kCFBooleanTrue;
    if (!pathOfItem(record, verdict))
        return verdict;
    // A path enters seen only once it is usable, and before the launch check. A repeated path that
    // cannot be launched is therefore reported as a duplicate, not skipped again.
    if (!seen.insert(verdict.path).second) {
        verdict.kind = LoginItemVerdict::duplicate;
        verdict.reason = "listed before, started at most once";
        return verdict;
    }
    OSErr err = platform::launchableExecutable(verdict.path, verdict.executable);
    if (err != noErr) {
        verdict.reason = launchFailure(err);
        return verdict;
    }
    verdict.kind = LoginItemVerdict::start;
    return verdict;
}

} // namespace lumora
