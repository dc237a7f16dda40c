// Internal to the platform layer: the one run of a child program whose
// output is read, for the alerts and for asking systemd.
//
// Guarantees:
// - The program runs through posix_spawn with an argument vector, never a
//   shell; its standard input is /dev/null.
// - Its standard output, and its standard error when asked for (else
//   /dev/null), are read at the same time, so a program that fills one pipe
//   never waits on the other; at most kCaptureLimit bytes of each are kept.
// - With a bound, a program that has not closed its output in time is
//   killed; whatever happens, the child is waited for before the call
//   returns, so it leaves no zombie.
// - Every call goes through the door to the kernel. May be called from
//   several threads (each run has its own pipes).
#ifndef LUMORA_PLATFORM_CAPTURE_H
#define LUMORA_PLATFORM_CAPTURE_H

#include <cstddef>
#include <string>
#include <vector>

namespace platform {
namespace processes {

constexpr std::size_t kCaptureLimit = 64 * 1024;

// What to run.
struct CaptureRequest {
    std::string path;              // the program, as given to the kernel
    std::vector<std::string> args; // its argument vector, argv[0] included
    // NAME=value strings; null: this process's environment.
    const std::vector<std::string>* environment = nullptr;
    bool captureErrors = false; // read standard error too, else /dev/null
    int milliseconds = -1;      // how long its output may stay open; -1: no bound
};

// What came back.
struct Captured {
    int status = 0; // the wait status (waitpid(2))
    std::string output, errors;
};

// Runs the request and waits for it. False when it cannot be started, when
// it did not close its output within the bound (it is then killed), or when
// it cannot be waited for; `captured` then holds what was read.
bool runCapturing(const CaptureRequest& request, Captured& captured);

} // namespace processes
} // namespace platform

#endif
