// The one run of a child program whose output is read (Capture.h).
#include "Capture.h"

#include "../kernel/Kernel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>

// The child gets this process's environment when the request names none.
extern char** environ;

namespace platform {
namespace processes {

namespace {

// Null-terminated vectors of C strings over `strings`, which outlive them.
std::vector<char*> vectorOf(const std::vector<std::string>& strings) {
    // The pointers borrow each string's buffer, so `strings` must stay alive and unchanged while
    // the vector is used; the trailing null ends the vector as exec expects.
    std::vector<char*> vector;
    for (const std::string& s : strings)
        vector.push_back(const_cast<char*>(s.c_str()));
    vector.push_back(nullptr);
    return vector;
}

// Milliseconds left of `bound` since `start`; -1 without a bound.
int leftOf(int bound, const kernel::Result<long long>& start) {
    if (bound < 0)
        return -1;
    kernel::Result<long long> at = kernel::monotonicMilliseconds();
    // A failed clock read counts as nothing spent. For example, a bound of 500 with 120 spent
    // leaves 380, and a bound already passed leaves 0.
    long long spent = at.ok() && start.ok() ? at.value - start.value : 0;
    return static_cast<int>(std::max<long long>(0, bound - spent));
}

// Reads both pipes until each is closed, or until the bound has passed.
// True when every pipe was closed in time.
bool readUntilClosed(kernel::Descriptor& output, kernel::Descriptor* errors, int bound,
                     Captured& captured) {
    // Without an error pipe the second slot holds -1, which poll skips, so the count stays 2.
    struct pollfd fds[2] = {{output.get(), POLLIN, 0}, {errors ? errors->get() : -1, POLLIN, 0}};
    int open = errors ? 2 : 1;
    kernel::Result<long long> start = kernel::monotonicMilliseconds();
    while (open > 0) {
        int left = leftOf(bound, start);
        // A used-up bound returns before polling, because a timeout of 0 would only spin.
        if (left == 0)
            return false;
        kernel::Result<int> polled = kernel::poll(fds, 2, left);
        // A poll error or a timeout both mean the pipes did not close in time.
        if (!polled.ok() || polled.value == 0)
            return false;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            kernel::Result<size_t> n = kernel::read(fds[i].fd, buffer, sizeof buffer);
            std::string& text = i == 0 ? captured.output : captured.errors;
            // End of file or a read error retires the slot: poll then ignores its -1, and `open`
            // drops towards 0, which ends the loop.
            if (!n.ok() || n.value == 0) {
                fds[i].fd = -1;
                open--;
            } else if (text.size() < kCaptureLimit) {
                text.append(buffer, std::min(n.value, kCaptureLimit - text.size()));
            }
        }
    }
    return true;
}

} // namespace

bool runCapturing(const CaptureRequest& request, Captured& captured) {
    std::vector<char*> argv = vectorOf(request.args);
    std::vector<char*> envp;
    if (request.environment != nullptr)
        envp = vectorOf(*request.environment);
    // When standard error is not captured, both error ends stay -1.
    int out[2], err[2] = {-1, -1};
    if (kernel::pipe2(out, O_CLOEXEC))
        return false;
    kernel::Descriptor reading(out[0]), writing(out[1]);
    if (request.captureErrors && kernel::pipe2(err, O_CLOEXEC))
        return false;
    kernel::Descriptor readingErrors(err[0]), writingErrors(err[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writing.get(), STDOUT_FILENO);
    if (request.captureErrors)
        posix_spawn_file_actions_adddup2(&actions, writingErrors.get(), STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    kernel::Result<pid_t> spawned =
        kernel::posixSpawn(request.path.c_str(), &actions, nullptr, argv.data(),
                           request.environment != nullptr ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or reading would never see end of file after the child
    // exits.
    writing.close();
    writingErrors.close();
    if (!spawned.ok())
        return false;

    const bool closed = readUntilClosed(reading, request.captureErrors ? &readingErrors : nullptr,
                                        request.milliseconds, captured);
    reading.close();
    readingErrors.close();
    // The child is killed only on a missed bound or a failed poll. The wait below then reaps it
    // either way.
    if (!closed)
        kernel::kill(spawned.value, SIGKILL);
    kernel::Result<pid_t> waited = kernel::waitpid(spawned.value, captured.status, 0);
    // True only when the pipes closed in time and the wait returned this child.
    return closed && waited.ok() && waited.value == spawned.value;
}

} // namespace processes
} // namespace platform
