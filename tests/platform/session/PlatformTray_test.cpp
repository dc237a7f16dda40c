// The wait for a tray, against a private session bus (dbus-daemon) with a
// StatusNotifierWatcher served from the test, and a virtual display (Xvfb)
// whose XEmbed tray is a window of the test taking the selection.
#include "PlatformTray.h"

#include "KernelFaults.h"
#include "ScopedVariable.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawnp so that servers inherit the test's environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// A program of the system run with its standard output on a pipe; its first
// line (the bus's address, the display's number) is read back. Killed when
// dropped.
class Server {
public:
    // The child's fd 3 and standard output both go to the pipe. dbus-daemon (--print-address=3)
    // and Xvfb (-displayfd 3) write their first line to fd 3. If the pipe or the spawn fails, the
    // line stays empty.
    explicit Server(std::vector<std::string> argv) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_adddup2(&actions, out[1], 3);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(&a[0]);
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char c;
        // Reads one byte at a time so that nothing past the first newline is taken.
        while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
            line_ += c;
        ::close(out[0]);
    }
    ~Server() {
        // SIGTERM followed by waitpid reaps the child, so no zombie is left between tests.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }
    const std::string& line() const { return line_; }

private:
    pid_t pid_ = -1;
    std::string line_;
};

bool onPath(const char* program) {
    // An unset PATH is treated as empty, which checks only "/program". An empty entry between
    // colons also checks the root folder.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        if (::access((path.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The StatusNotifierWatcher of a desktop's panel, on its own connection and
// thread: it takes the name after `appearAfter`, with a host registered from
// the start or after `hostAfter` (announced by its signal), or never.
class Watcher {
public:
    Watcher(const std::string& address, std::optional<std::chrono::milliseconds> appearAfter,
            std::optional<std::chrono::milliseconds> hostAfter)
        : thread_([=] { serve(address, appearAfter, hostAfter); }) {}
    ~Watcher() {
        // The loop in serve sees the flag within one sd_bus_wait of 20000 µs, so the join takes at
        // most about 20 ms.
        stop_ = true;
        thread_.join();
    }

private:
    static int hostRegistered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                              void* self, sd_bus_error*) {
        // This getter for the D-Bus property answers with host_ at the time it is read, as a D-Bus
        // boolean.
        return sd_bus_message_append(reply, "b", static_cast<Watcher*>(self)->host_.load() ? 1 : 0);
    }

    void serve(const std::string& address, std::optional<std::chrono::milliseconds> appearAfter,
               std::optional<std::chrono::milliseconds> hostAfter) {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", &Watcher::hostRegistered, 0, 0),
            SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
            SD_BUS_VTABLE_END,
        };
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0)
            return;
        sd_bus_set_address(bus, address.c_str());
        // Makes the connection a bus client, so it says Hello and can own names on the private
        // daemon.
        sd_bus_set_bus_client(bus, 1);
        if (sd_bus_start(bus) < 0 ||
            sd_bus_add_object_vtable(bus, nullptr, "/StatusNotifierWatcher",
                                     "org.kde.StatusNotifierWatcher", vtable, this) < 0) {
            sd_bus_flush_close_unref(bus);
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        // The host counts as registered from the start only when hostAfter is exactly 0. A later
        // host is announced by the signal below.
        host_ = hostAfter && *hostAfter == 0ms;
        bool named = false;
        while (!stop_) {
            const auto now = std::chrono::steady_clock::now() - start;
            // Without appearAfter the name is never requested. A failed request is retried on
            // every pass.
            if (appearAfter && !named && now >= *appearAfter)
                named = sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0) >= 0;
            // A host is registered only once the watcher owns its name, so the signal always comes
            // from the named watcher.
            if (named && hostAfter && !host_ && now >= *hostAfter) {
                host_ = true;
                sd_bus_emit_signal(bus, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                   "StatusNotifierHostRegistered", "");
            }
            // Handles every queued message, including property reads, and then blocks for at most
            // 20 ms so the timers and stop_ are checked again.
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            sd_bus_wait(bus, 20000);
        }
        sd_bus_flush_close_unref(bus);
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> host_{false};
    std::thread thread_;
};

// An XEmbed tray: a window of its own that takes _NET_SYSTEM_TRAY_S0 after
// `after` and tells the root window (MANAGER), as a panel's tray does.
class XEmbedTray {
public:
    XEmbedTray(const std::string& display, std::chrono::milliseconds after)
        : thread_([=] { serve(display, after); }) {}
    ~XEmbedTray() {
        stop_ = true;
        thread_.join();
    }

private:
    static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t a = r ? r->atom : XCB_NONE;
        // xcb replies are allocated with malloc, so they are freed with free. A failed intern
        // gives XCB_NONE.
        std::free(r);
        return a;
    }

    void serve(const std::string& display, std::chrono::milliseconds after) {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_window_t window = xcb_generate_id(c);
        // A 1×1 input-only child of the root, which exists only to own the selection.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t tray = atom(c, "_NET_SYSTEM_TRAY_S0");
        const xcb_atom_t manager = atom(c, "MANAGER");
        // This sleep cannot be interrupted, so the destructor waits at least `after`.
        std::this_thread::sleep_for(after);
        xcb_set_selection_owner(c, window, tray, XCB_CURRENT_TIME);
        // The MANAGER message sent to the root carries the time, the selection atom and the owner
        // window. This is how a new tray announces itself to clients that are already waiting.
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = screen->root;
        message.type = manager;
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = tray;
        message.data.data32[2] = window;
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c);
        // The connection stays open, because the selection is lost when its owner disconnects.
        while (!stop_)
            std::this_thread::sleep_for(20ms);
        xcb_disconnect(c);
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Long enough for any machine to hear a tray that is there; a wait that
// finds one ends at once.
const int kPatient = 20000;

TEST(PlatformTray, AStatusNotifierHostIsHeardWhenItComes) {
    if (!onPath("dbus-daemon")) {
        std::printf("SKIPPED: no dbus-daemon for a private session bus\n");
        GTEST_SKIP();
    }
    TempFolder temp;
    // The bus listens on a socket inside the temp folder, so it is private to this test.
    Server bus({"dbus-daemon", "--session", "--nofork", "--print-address=3",
                "--address=unix:path=" + (temp / "bus")});
    ASSERT_FALSE(bus.line().empty()) << "the private bus did not start";
    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", bus.line());
    // With DISPLAY unset, only the session bus can supply a tray.
    ScopedVariable display("DISPLAY", std::nullopt);
    struct Row {
        std::optional<std::chrono::milliseconds> appear, host;
        int bound;
        platform::TrayWait::Found found;
        const char* why;
    } rows[] = {
        {0ms, 0ms, kPatient, platform::TrayWait::statusNotifierHost, "a host is there already"},
        {300ms, 0ms, kPatient, platform::TrayWait::statusNotifierHost,
         "the panel's watcher comes later, its host with it"},
        {0ms, 300ms, kPatient, platform::TrayWait::statusNotifierHost,
         "a watcher without a host, then a host registers"},
        {0ms, std::nullopt, 400, platform::TrayWait::none, "a watcher whose host never comes"},
        {std::nullopt, std::nullopt, 400, platform::TrayWait::none, "no watcher at all"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Watcher watcher(bus.line(), row.appear, row.host);
        // Rows where the watcher appears later skip this sleep, so the wait starts before the
        // watcher exists.
        if (!row.appear || *row.appear == 0ms)
            std::this_thread::sleep_for(200ms); // lets the watcher take its name first
        platform::TrayWait wait = platform::waitForTray(row.bound);
        EXPECT_EQ(wait.found, row.found) << wait.why;
        if (row.found == platform::TrayWait::none) {
            // DISPLAY is unset, so every failed wait must also name the missing display.
            EXPECT_NE(wait.why.find("no display"), std::string::npos) << wait.why;
        }
    }
}

TEST(PlatformTray, AnXEmbedTrayIsHeardWhenItTakesTheSelection) {
    if (!onPath("Xvfb")) {
        std::printf("SKIPPED: no Xvfb for a virtual display\n");
        GTEST_SKIP();
    }
    TempFolder temp;
    Server xvfb(
        {"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    ASSERT_FALSE(xvfb.line().empty()) << "the virtual display did not start";
    const std::string display = ":" + xvfb.line();
    ScopedVariable displayVariable("DISPLAY", display);
    // The bus address points to a socket that does not exist, so only the display can supply a
    // tray.
    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp / "no-bus"));
    {
        SCOPED_TRACE("a display without a tray");
        // A short bound of 300, because this wait is expected to end empty-handed.
        platform::TrayWait wait = platform::waitForTray(300);
        EXPECT_EQ(wait.found, platform::TrayWait::none);
        EXPECT_NE(wait.why.find("listened on the display"), std::string::npos) << wait.why;
    }
    {
        SCOPED_TRACE("a tray taking the selection after the wait began");
        // The tray takes the selection 300 ms after its thread starts, while the wait below is
        // already listening.
        XEmbedTray tray(display, 300ms);
        platform::TrayWait later = platform::waitForTray(kPatient);
        EXPECT_EQ(later.found, platform::TrayWait::xembedTray) << later.why;
        SCOPED_TRACE("the tray is there already");
        platform::TrayWait there = platform::waitForTray(kPatient);
        EXPECT_EQ(there.found, platform::TrayWait::xembedTray) << there.why;
        SCOPED_TRACE("the display's library cannot be loaded");
        // Replaces dlopen with one that always fails, until the end of the block. The display's
        // library then cannot be loaded even though the tray still owns the selection.
        platform::kernel::ScopedKernelEntry noLibrary(
            platform::kernel::table().dlopen, [](const char*, int) -> void* { return nullptr; });
        // A bound of 0 is enough, since the failure is found before any listening.
        platform::TrayWait wait = platform::waitForTray(0);
        EXPECT_EQ(wait.found, platform::TrayWait::none);
        EXPECT_NE(wait.why.find("no display library"), std::string::npos) << wait.why;
    }
}

TEST(PlatformTray, NoBusAndNoDisplayEndTheWaitAtOnceWithTheReasons) {
    TempFolder temp;
    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp / "no-bus"));
    ScopedVariable display("DISPLAY", std::nullopt);
    // With neither a bus nor a display there is nothing to listen to, so the wait must end at once
    // despite kPatient, and the reason names both.
    platform::TrayWait wait = platform::waitForTray(kPatient);
    EXPECT_EQ(wait.found, platform::TrayWait::none);
    EXPECT_EQ(wait.why, "no session bus, no display");
}

} // namespace
