// tray_watcher: the StatusNotifierWatcher of a desktop's panel, with its host
// registered, on the session bus of DBUS_SESSION_BUS_ADDRESS, for tests of
// programs that wait for a tray.
//
// `tray_watcher MILLISECONDS` takes the name org.kde.StatusNotifierWatcher
// that long after it started, announces the host (StatusNotifierHostRegistered)
// and answers IsStatusNotifierHostRegistered with true until it is ended.
// It prints "ready" on standard output once connected, "serving" once named.
// Exit status: 0 when ended by SIGTERM, 1 when the bus or the name failed.
#include <systemd/sd-bus.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

volatile std::sig_atomic_t ended = 0;

void end(int) {
    ended = 1;
}

int hostRegistered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                   sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 1);
}

const sd_bus_vtable kWatcher[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", hostRegistered, 0, 0),
    SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
    SD_BUS_VTABLE_END,
};

unsigned long long nowMicroseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000000ULL +
           static_cast<unsigned long long>(now.tv_nsec) / 1000ULL;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tray_watcher MILLISECONDS\n");
        return 2;
    }
    const unsigned long long named =
        nowMicroseconds() + std::strtoull(argv[1], nullptr, 10) * 1000ULL;
    std::signal(SIGTERM, end);
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, "/StatusNotifierWatcher",
                                 "org.kde.StatusNotifierWatcher", kWatcher, nullptr) < 0) {
        std::fprintf(stderr, "tray_watcher: no session bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    bool serving = false;
    while (!ended) {
        const unsigned long long now = nowMicroseconds();
        if (!serving && now >= named) {
            if (sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0) < 0) {
                std::fprintf(stderr, "tray_watcher: the watcher's name is taken\n");
                return 1;
            }
            sd_bus_emit_signal(bus, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                               "StatusNotifierHostRegistered", "");
            serving = true;
            std::printf("serving\n");
            std::fflush(stdout);
        }
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        // Until the name is due, then until the bus has something to say.
        sd_bus_wait(bus, serving ? UINT64_MAX : named - nowMicroseconds() + 1);
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}
