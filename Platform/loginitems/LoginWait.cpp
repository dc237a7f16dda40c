// The wait of a login item before it starts (PlatformLoginWait.h).
#include "PlatformLoginWait.h"

#include "../kernel/Kernel.h"
#include "PlatformTray.h"

#include <algorithm>
#include <climits>

namespace platform {

namespace {

long long monotonicNow() {
    kernel::Result<long long> now = kernel::monotonicMilliseconds();
    return now.ok() ? now.value : 0;
}

// When the item's delay is over, on the monotonic clock.
long long delayEnd(const LoginItemOptions& options, long long began) {
    return began + static_cast<long long>(std::max(options.delay, 0)) * 1000;
}

// When the item stops waiting for a tray.
long long trayEnd(long long began) {
    return began + static_cast<long long>(kTrayPatienceSeconds) * 1000;
}

// `milliseconds` in whole seconds, to the nearest: "12 s", or "less than a
// second" for what would be none.
std::string seconds(long long milliseconds) {
    if (milliseconds < 500)
        return "less than a second";
    return std::to_string((milliseconds + 500) / 1000) + " s";
}

// Waits until the monotonic clock reaches `end`: one sleep of the whole time
// left, taken up again with what is then left only when a signal ended it
// early (the clock says when, whatever the sleep answered).
void waitUntil(long long end) {
    for (long long left; (left = end - monotonicNow()) > 0;)
        if (kernel::nanosleep(static_cast<long>(std::min<long long>(left, LONG_MAX))))
            return; // a sleep the kernel refuses: nothing else would wait
}

// Joins `part` to the words in `words` with `glue`.
void join(std::string& words, const std::string& glue, const std::string& part) {
    words += (words.empty() ? "" : glue) + part;
}

} // namespace

bool hasWaitAhead(const LoginItemOptions& options, long long began, long long now) {
    return options.afterTray || delayEnd(options, began) > now;
}

std::string waitAheadWords(const LoginItemOptions& options, long long began, long long now) {
    std::string words;
    if (delayEnd(options, began) > now)
        words = "its delay, " + std::to_string(options.delay) + " s after the login's beginning (" +
                seconds(delayEnd(options, began) - now) + " from now)";
    if (options.afterTray)
        join(words, ", then ",
             "a tray, at most until " + std::to_string(kTrayPatienceSeconds) +
                 " s after the login's beginning");
    return words;
}

std::string waitBeforeStart(const LoginItemOptions& options, long long began) {
    std::string words;
    const long long start = monotonicNow();
    const long long delayOver = delayEnd(options, began);
    if (delayOver > start) {
        waitUntil(delayOver);
        words = "waited " + seconds(monotonicNow() - start) + " for its delay";
    }
    if (!options.afterTray)
        return words;
    const long long trayStart = monotonicNow();
    const long long left = std::max(trayEnd(began) - trayStart, 0LL);
    TrayWait tray = waitForTray(static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (tray.found == TrayWait::none)
        join(words, "; ",
             "no tray within " + std::to_string(kTrayPatienceSeconds) +
                 " s of the login: started anyway");
    else
        join(words, "; ",
             "waited " + seconds(monotonicNow() - trayStart) + " for " + trayWords(tray.found));
    return words;
}

} // namespace platform
