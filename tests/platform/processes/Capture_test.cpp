// The one run of a child whose output is read, with real programs: what it
// reads, the bound that kills a program that stays, and the failures.
#include "PlatformProcessesTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using platform::processes::Captured;
using platform::processes::CaptureRequest;
using platform::processes::runCapturing;

// A request that runs `script` through /bin/sh -c. args holds argv[0] as well, so "sh" is the name
// the child sees and the script is the word after -c.
CaptureRequest shell(const std::string& script) {
    CaptureRequest request;
    request.path = "/bin/sh";
    request.args = {"sh", "-c", script};
    return request;
}

TEST(Capture, OutputErrorsAndStatusComeBack) {
    struct Row {
        const char* script;
        bool captureErrors;
        const char* output;
        const char* errors;
        int exitStatus;
        const char* why;
    } rows[] = {
        {"echo out; echo err >&2; exit 3", true, "out\n", "err\n", 3,
         "both streams and the status"},
        {"echo out; echo err >&2", false, "out\n", "", 0, "errors not asked for go nowhere"},
        {"read line; echo \"[$line]\"", false, "[]\n", "", 0, "standard input is /dev/null"},
    };
    // Each row is one separate run. SCOPED_TRACE adds the row's `why` to any failure inside the
    // loop.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        CaptureRequest request = shell(row.script);
        request.captureErrors = row.captureErrors;
        Captured captured;
        ASSERT_TRUE(runCapturing(request, captured));
        EXPECT_EQ(captured.output, row.output);
        EXPECT_EQ(captured.errors, row.errors);
        // status is a raw wait status. WEXITSTATUS means something only after WIFEXITED holds. The
        // third row's `read` meets end of file at once, which leaves $line empty and prints "[]".
        ASSERT_TRUE(WIFEXITED(captured.status));
        EXPECT_EQ(WEXITSTATUS(captured.status), row.exitStatus);
    }
}

TEST(Capture, TheEnvironmentGivenIsTheOneItSees) {
    std::vector<std::string> environment = {"ONLY=this"};
    // ${HOME:+home} expands to "home" only when HOME is set and not empty. The output "this\n"
    // therefore shows that the child saw only the variables given, not the parent's.
    CaptureRequest request = shell("echo \"$ONLY${HOME:+home}\"");
    request.environment = &environment;
    Captured captured;
    ASSERT_TRUE(runCapturing(request, captured));
    EXPECT_EQ(captured.output, "this\n");
}

TEST(Capture, OutputIsKeptUpToItsLimitWhileBothPipesAreDrained) {
    // 200000 bytes on each stream is more than a pipe holds, so the run can end only if both pipes
    // keep being read. Each string then stops at kCaptureLimit.
    CaptureRequest request =
        shell("head -c 200000 /dev/zero; head -c 200000 /dev/zero >&2; echo done >&2");
    request.captureErrors = true;
    Captured captured;
    ASSERT_TRUE(runCapturing(request, captured)) << "a program filling both pipes ends";
    EXPECT_EQ(captured.output.size(), platform::processes::kCaptureLimit);
    EXPECT_EQ(captured.errors.size(), platform::processes::kCaptureLimit);
}

TEST(Capture, AProgramThatStaysIsKilledAtItsBound) {
    // exec makes sleep the child itself. The 10-second check shows the run did not wait out the
    // 30-second sleep. Output written before the kill is still returned.
    CaptureRequest request = shell("echo early; exec sleep 30");
    request.milliseconds = 200;
    Captured captured;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(runCapturing(request, captured));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(captured.output, "early\n");
    EXPECT_TRUE(WIFSIGNALED(captured.status)) << "it was killed and waited for";
}

// The path does not exist, so the run fails before any output could be read.
TEST(Capture, AProgramThatCannotStartFails) {
    CaptureRequest request;
    request.path = "/nonexistent/program";
    request.args = {"program"};
    Captured captured;
    EXPECT_FALSE(runCapturing(request, captured));
}

} // namespace
