// The wait for the desktop's tray (PlatformTray.h): one loop over the session
// bus (sd-bus) and the display (xcb, loaded when a wait begins), each asked
// once and then heard.
#include "PlatformTray.h"

#include "../kernel/Kernel.h"
#include "../kernel/SdBus.h"

#include <dlfcn.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace platform {

namespace {

// Bus name of the watcher; it is queried for the host flag and watched for new owners.
const char kWatcher[] = "org.kde.StatusNotifierWatcher";
const char kWatcherPath[] = "/StatusNotifierWatcher";

// The StatusNotifierItem side: the watcher's name and its host flag.
class StatusNotifierHosts {
public:
    // Listens before it asks, so that a host registered in between is heard.
    explicit StatusNotifierHosts(long long deadline) : deadline_(deadline) {
        // Each early return leaves bus_ null with why_ set, so process() and pollEntry() report
        // nothing to hear.
        if (kernel::sdBus() == nullptr) {
            why_ = kernel::kNoBusLibrary;
            return;
        }
        if (kernel::sd().sd_bus_open_user(&bus_) < 0) {
            why_ = "no session bus";
            bus_ = nullptr;
            return;
        }
        // arg0 restricts NameOwnerChanged to the watcher's name, so a watcher that starts later
        // triggers a new ask.
        const std::string owners =
            std::string("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/"
                        "DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
            kWatcher + "'";
        const std::string hosts = std::string("type='signal',interface='") + kWatcher +
                                  "',member='StatusNotifierHostRegistered'";
        // Both callbacks receive this as userdata, so the object must stay in place while the bus
        // is open. Copying is deleted.
        if (kernel::sd().sd_bus_add_match(bus_, nullptr, owners.c_str(),
                                          &StatusNotifierHosts::ownerChanged, this) < 0 ||
            kernel::sd().sd_bus_add_match(bus_, nullptr, hosts.c_str(),
                                          &StatusNotifierHosts::hostRegistered, this) < 0) {
            why_ = "the session bus refused to tell of a tray";
            close();
            return;
        }
        // The first ask is left to process(), once both matches are in place.
        askAgain_ = true;
    }
    ~StatusNotifierHosts() { close(); }
    StatusNotifierHosts(const StatusNotifierHosts&) = delete;
    StatusNotifierHosts& operator=(const StatusNotifierHosts&) = delete;

    bool listening() const { return bus_ != nullptr; }
    bool found() const { return found_; }
    const std::string& why() const { return why_; }

    // Handles what arrived and asks the watcher when told to; true while it
    // can still hear of a host.
    bool process() {
        // sd_bus_process handles at most one message per call and returns 0 when none is left. A
        // signal that sets askAgain_ keeps the loop running so the new watcher is asked at once.
        while (bus_ != nullptr) {
            if (askAgain_) {
                askAgain_ = false;
                ask();
            }
            int r = kernel::sd().sd_bus_process(bus_, nullptr);
            if (r < 0) {
                why_ = "the session bus went away";
                close();
                break;
            }
            if (r == 0 && !askAgain_)
                break;
        }
        return bus_ != nullptr;
    }

    // What to wait for on the bus's descriptor; its own timeout, if sooner.
    bool pollEntry(struct pollfd& entry, long long& timeoutMicroseconds) const {
        if (bus_ == nullptr)
            return false;
        entry.fd = kernel::sd().sd_bus_get_fd(bus_);
        int events = kernel::sd().sd_bus_get_events(bus_);
        // If sd_bus_get_events fails, POLLIN is used so poll still wakes on input.
        entry.events = static_cast<short>(events < 0 ? POLLIN : events);
        uint64_t until = 0;
        // until is taken as absolute microseconds on the monotonicMilliseconds clock, with
        // UINT64_MAX meaning none. For example, until 10,500,000 at now 10,200 ms leaves 300 ms,
        // so the timeout drops to 300,000 µs.
        if (kernel::sd().sd_bus_get_timeout(bus_, &until) >= 0 && until != UINT64_MAX) {
            kernel::Result<long long> now = kernel::monotonicMilliseconds();
            long long left = static_cast<long long>(until / 1000) - (now.ok() ? now.value : 0);
            timeoutMicroseconds = std::min(timeoutMicroseconds, std::max(0LL, left) * 1000);
        }
        return entry.fd >= 0;
    }

private:
    // A null bus_ is how every method knows the bus side has stopped.
    void close() {
        if (bus_ != nullptr)
            kernel::sd().sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
    }

    // Asks the watcher, without activating one, whether a host registered.
    void ask() {
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        kernel::Result<long long> now = kernel::monotonicMilliseconds();
        // At least 1 ms, since sd-bus treats a zero timeout as its default. If the clock fails,
        // the difference is 0 and 1 ms is used. With deadline 5000 and now 4200, the call may
        // block 800 ms.
        long long left = std::max(1LL, deadline_ - (now.ok() ? now.value : deadline_));
        int value = 0;
        // Each step runs only if the previous one succeeded. With auto start off, a missing
        // watcher makes the call fail and leaves found_ as it was.
        if (kernel::sd().sd_bus_message_new_method_call(bus_, &call, kWatcher, kWatcherPath,
                                                        "org.freedesktop.DBus.Properties",
                                                        "Get") >= 0 &&
            kernel::sd().sd_bus_message_set_auto_start(call, 0) >= 0 &&
            kernel::sd().sd_bus_message_append(call, "ss", kWatcher,
                                               "IsStatusNotifierHostRegistered") >= 0 &&
            kernel::sd().sd_bus_call(bus_, call, static_cast<uint64_t>(left) * 1000, &error,
                                     &reply) >= 0 &&
            kernel::sd().sd_bus_message_read(reply, "v", "b", &value) >= 0)
            found_ = found_ || value != 0;
        kernel::sd().sd_bus_error_free(&error);
        kernel::sd().sd_bus_message_unref(reply);
        kernel::sd().sd_bus_message_unref(call);
    }

    // A non-empty new owner means a watcher now holds the name, so the next process() asks again.
    // An empty new owner changes nothing.
    static int ownerChanged(sd_bus_message* message, void* self, sd_bus_error*) {
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (kernel::sd().sd_bus_message_read(message, "sss", &name, &before, &after) >= 0 &&
            after != nullptr && *after != '\0')
            static_cast<StatusNotifierHosts*>(self)->askAgain_ = true;
        // Returning 0 lets other handlers still see the message.
        return 0;
    }

    static int hostRegistered(sd_bus_message*, void* self, sd_bus_error*) {
        static_cast<StatusNotifierHosts*>(self)->found_ = true;
        return 0;
    }

    sd_bus* bus_ = nullptr;
    const long long deadline_;
    // Set by the constructor and ownerChanged, and cleared by process() just before it asks.
    bool askAgain_ = false;
    // Never cleared once true.
    bool found_ = false;
    std::string why_;
};

// The display's library, loaded only by a wait for a tray: every other
// start of an item stays without it.
struct Xcb {
    decltype(&::xcb_connect) connect = nullptr;
    decltype(&::xcb_connection_has_error) hasError = nullptr;
    decltype(&::xcb_disconnect) disconnect = nullptr;
    decltype(&::xcb_get_setup) getSetup = nullptr;
    decltype(&::xcb_setup_roots_iterator) rootsIterator = nullptr;
    decltype(&::xcb_screen_next) screenNext = nullptr;
    decltype(&::xcb_intern_atom) internAtom = nullptr;
    decltype(&::xcb_intern_atom_reply) internAtomReply = nullptr;
    decltype(&::xcb_change_window_attributes) changeWindowAttributes = nullptr;
    decltype(&::xcb_get_selection_owner) getSelectionOwner = nullptr;
    decltype(&::xcb_get_selection_owner_reply) getSelectionOwnerReply = nullptr;
    decltype(&::xcb_poll_for_event) pollForEvent = nullptr;
    decltype(&::xcb_get_file_descriptor) fileDescriptor = nullptr;

    // False when the library or one of its calls is missing.
    bool load() {
        kernel::Result<void*> library = kernel::openLibrary("libxcb.so.1");
        if (!library.ok())
            return false;
        void* handle = library.value;
        // Casts dlsym's result to the member's own pointer type and reports whether the name was
        // found.
        auto find = [&](auto& call, const char* name) {
            call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(handle, name));
            return call != nullptr;
        };
        // Lookups stop at the first missing name, leaving later pointers null. The constructor
        // then returns before any call through them.
        return find(connect, "xcb_connect") && find(hasError, "xcb_connection_has_error") &&
               find(disconnect, "xcb_disconnect") && find(getSetup, "xcb_get_setup") &&
               find(rootsIterator, "xcb_setup_roots_iterator") &&
               find(screenNext, "xcb_screen_next") && find(internAtom, "xcb_intern_atom") &&
               find(internAtomReply, "xcb_intern_atom_reply") &&
               find(changeWindowAttributes, "xcb_change_window_attributes") &&
               find(getSelectionOwner, "xcb_get_selection_owner") &&
               find(getSelectionOwnerReply, "xcb_get_selection_owner_reply") &&
               find(pollForEvent, "xcb_poll_for_event") &&
               find(fileDescriptor, "xcb_get_file_descriptor");
    }
};

// The XEmbed side: an owner of _NET_SYSTEM_TRAY_S<screen>, or its MANAGER
// message to the root window.
class XEmbedTrays {
public:
    XEmbedTrays() {
        if (!x_.load()) {
            why_ = "no display library (libxcb)";
            return;
        }
        int screenNumber = 0;
        // A null display name makes xcb use the DISPLAY variable and set screenNumber. xcb_connect
        // returns a connection even on failure, so it is still disconnected.
        connection_ = x_.connect(nullptr, &screenNumber);
        if (x_.hasError(connection_)) {
            why_ = "no display";
            close();
            return;
        }
        xcb_window_t root = rootOf(screenNumber);
        // Interned with only_if_exists 0, so the atoms exist even if no tray ever ran. Each call
        // waits for its reply.
        manager_ = atom("MANAGER");
        tray_ = atom("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
        if (root == XCB_NONE || manager_ == XCB_NONE || tray_ == XCB_NONE) {
            why_ = "the display refused to tell of a tray";
            close();
            return;
        }
        // Heard before asked: a tray that takes the selection in between
        // sends its message after this.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Sets this connection's event mask on the root window. The server handles requests in
        // order, so the owner reply below arrives after the mask takes effect.
        x_.changeWindowAttributes(connection_, root, XCB_CW_EVENT_MASK, &mask);
        xcb_get_selection_owner_reply_t* owner = x_.getSelectionOwnerReply(
            connection_, x_.getSelectionOwner(connection_, tray_), nullptr);
        // No reply counts as no tray. xcb allocates replies with malloc, hence std::free.
        found_ = owner != nullptr && owner->owner != XCB_NONE;
        std::free(owner);
    }
    ~XEmbedTrays() { close(); }
    XEmbedTrays(const XEmbedTrays&) = delete;
    XEmbedTrays& operator=(const XEmbedTrays&) = delete;

    bool found() const { return found_; }
    const std::string& why() const { return why_; }

    // Reads every event that arrived; true while the display is there.
    bool process() {
        if (connection_ == nullptr)
            return false;
        // xcb_poll_for_event does not block. Events xcb has already queued do not wake poll, so
        // the wait loop runs this before each poll.
        while (xcb_generic_event_t* event = x_.pollForEvent(connection_)) {
            // The high bit marks an event sent by another client, as MANAGER messages are. Other
            // events and errors are only freed.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                // The second 32-bit field of MANAGER names the selection, so only this screen's
                // tray selection counts.
                found_ = found_ || (message->type == manager_ && message->format == 32 &&
                                    message->data.data32[1] == tray_);
            }
            std::free(event);
        }
        if (x_.hasError(connection_)) {
            why_ = "the display went away";
            close();
        }
        return connection_ != nullptr;
    }

    bool pollEntry(struct pollfd& entry) const {
        if (connection_ == nullptr)
            return false;
        entry.fd = x_.fileDescriptor(connection_);
        entry.events = POLLIN;
        return true;
    }

private:
    void close() {
        if (connection_ != nullptr)
            x_.disconnect(connection_);
        connection_ = nullptr;
    }

    // Walks screens in setup order up to the given index. Returns XCB_NONE if the index is past
    // the last screen.
    xcb_window_t rootOf(int screenNumber) const {
        xcb_screen_iterator_t screens = x_.rootsIterator(x_.getSetup(connection_));
        for (int i = 0; screens.rem > 0; x_.screenNext(&screens), ++i)
            if (i == screenNumber)
                return screens.data->root;
        return XCB_NONE;
    }

    xcb_atom_t atom(const std::string& name) const {
        xcb_intern_atom_reply_t* reply = x_.internAtomReply(
            connection_,
            x_.internAtom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()),
            nullptr);
        xcb_atom_t value = reply != nullptr ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    }

    Xcb x_;
    xcb_connection_t* connection_ = nullptr;
    xcb_atom_t manager_ = XCB_NONE;
    xcb_atom_t tray_ = XCB_NONE;
    bool found_ = false;
    std::string why_;
};

TrayWait answer(TrayWait::Found found, std::string why = std::string()) {
    TrayWait wait;
    wait.found = found;
    wait.why = std::move(why);
    return wait;
}

} // namespace

// TrayWait::none and any value outside the enum both give "no tray".
const char* trayWords(TrayWait::Found found) {
    switch (found) {
    case TrayWait::statusNotifierHost:
        return "a StatusNotifierItem host";
    case TrayWait::xembedTray:
        return "an XEmbed tray";
    case TrayWait::none:
        break;
    }
    return "no tray";
}

// Each round handles what arrived, checks both sides, and then sleeps in poll until input arrives,
// the bus's own timeout expires or the deadline passes.
TrayWait waitForTray(int milliseconds) {
    kernel::Result<long long> start = kernel::monotonicMilliseconds();
    if (!start.ok())
        return answer(TrayWait::none, "no clock");
    // A negative wait counts as 0: one round of checks runs, and the function returns before any
    // poll.
    const long long deadline = start.value + std::max(0, milliseconds);
    StatusNotifierHosts hosts(deadline);
    XEmbedTrays trays;
    for (;;) {
        bool onBus = hosts.process();
        bool onDisplay = trays.process();
        // The StatusNotifierItem side is checked first, so it wins if both are found in the same
        // round.
        if (hosts.found())
            return answer(TrayWait::statusNotifierHost);
        if (trays.found())
            return answer(TrayWait::xembedTray);
        kernel::Result<long long> now = kernel::monotonicMilliseconds();
        if (!now.ok())
            return answer(TrayWait::none, "no clock");
        // Also ends when both sides have stopped. The message names each side's state, e.g. "no
        // session bus, listened on the display".
        if ((!onBus && !onDisplay) || now.value >= deadline) {
            std::string where = std::string(onBus ? "listened on the session bus" : hosts.why()) +
                                ", " + (onDisplay ? "listened on the display" : trays.why());
            return answer(TrayWait::none, where);
        }
        struct pollfd entries[2];
        nfds_t count = 0;
        // Kept in microseconds so the bus's own timeout can lower it. Entries are filled only for
        // sides still listening.
        long long timeout = (deadline - now.value) * 1000;
        if (hosts.pollEntry(entries[count], timeout))
            ++count;
        if (trays.pollEntry(entries[count]))
            ++count;
        kernel::Result<int> woken =
            kernel::poll(entries, count, static_cast<int>((timeout + 999) / 1000));
        // EINTR restarts the round, which recomputes the remaining time.
        if (!woken.ok() && woken.error.number != EINTR)
            return answer(TrayWait::none, "the wait failed");
    }
}

} // namespace platform
