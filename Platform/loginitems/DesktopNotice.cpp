// One desktop notification through the notification server of the session
// bus (PlatformLoginNotice.h), talked to through sd-bus. A login never starts
// a server: the name must have an owner already, and the call is sent with
// auto-start off.
#include "PlatformLoginNotice.h"

#include "../kernel/SdBus.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

// The same name serves as the bus name asked about in hasOwner and as both destination and
// interface of the Notify call built in newNotify.
const char kService[] = "org.freedesktop.Notifications";
const char kObject[] = "/org/freedesktop/Notifications";
const char kAppName[] = "Login items";
// How long the server may take to answer, in microseconds.
const std::uint64_t kCallMicroseconds = 5 * 1000 * 1000;

// Owns the connection of one sendDesktopNotice call; flush_close_unref sends anything still queued
// before closing, on every return path.
struct Bus {
    sd_bus* bus = nullptr;
    ~Bus() {
        if (bus != nullptr)
            kernel::sd().sd_bus_flush_close_unref(bus);
    }
};
// Owns one message reference and drops it when the holder leaves scope, whether or not sd-bus ever
// filled it.
struct Message {
    sd_bus_message* message = nullptr;
    ~Message() {
        if (message != nullptr)
            kernel::sd().sd_bus_message_unref(message);
    }
};
// SD_BUS_ERROR_NULL leaves name and message null, so the error is freed only once sd-bus has set
// one of them.
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() {
        if (error.name != nullptr || error.message != nullptr)
            kernel::sd().sd_bus_error_free(&error);
    }
};

// Prefers the text the server gave, then the error's name, and last the strerror of the negated
// code, since sd-bus returns negative errno values: -ETIMEDOUT becomes "Connection timed out".
std::string errorText(const sd_bus_error& error, int code) {
    if (error.message != nullptr)
        return error.message;
    if (error.name != nullptr)
        return error.name;
    return std::strerror(-code);
}

// Stores `reason` only when the caller asked for one, and hands `delivery` back so each failure is
// a single return.
NoticeDelivery failed(NoticeDelivery delivery, const std::string& reason, std::string* why) {
    if (why)
        *why = reason;
    return delivery;
}

// Whether `name` has an owner on `bus`; false with `why` when the bus
// could not say.
bool hasOwner(sd_bus* bus, const char* name, std::string& why) {
    BusError error;
    Message reply;
    int code = kernel::sd().sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "NameHasOwner", &error.error,
                                               &reply.message, "s", name);
    int owned = 0;
    // The answer is read only after a successful call; a failure of either the call or the read
    // ends in the same branch.
    if (code >= 0)
        code = kernel::sd().sd_bus_message_read(reply.message, "b", &owned);
    if (code < 0) {
        why = errorText(error.error, code);
        return false;
    }
    // Clearing `why` lets the caller tell "no owner" (empty) from "the bus could not say"
    // (non-empty).
    why.clear();
    return owned != 0;
}

// The Notify call: app name, replaces id, icon, summary, body, actions,
// hints, expiry (-1: the server's own).
int newNotify(sd_bus* bus, const std::string& summary, const std::string& body,
              sd_bus_message** message) {
    // Each step runs only while the previous ones succeeded, so the first negative code is what
    // the caller sees.
    int code = kernel::sd().sd_bus_message_new_method_call(bus, message, kService, kObject,
                                                           kService, "Notify");
    if (code >= 0)
        code = kernel::sd().sd_bus_message_set_auto_start(*message, 0);
    if (code >= 0)
        code = kernel::sd().sd_bus_message_append(*message, "susssas", kAppName, 0u, "",
                                                  summary.c_str(), body.c_str(), 0);
    if (code >= 0)
        code = kernel::sd().sd_bus_message_open_container(*message, 'a', "{sv}");
    if (code >= 0)
        code = kernel::sd().sd_bus_message_close_container(*message);
    if (code >= 0)
        code = kernel::sd().sd_bus_message_append(*message, "i", -1);
    return code;
}

} // namespace

NoticeDelivery sendDesktopNotice(const std::string& summary, const std::string& body,
                                 std::string* why) {
    // Without the loaded library nothing can be sent; this counts as no server, not as a refusal.
    if (kernel::sdBus() == nullptr)
        return failed(NoticeDelivery::noServer,
                      std::string("no session bus (") + kernel::kNoBusLibrary + ")", why);
    Bus bus;
    int code = kernel::sd().sd_bus_open_user(&bus.bus);
    if (code < 0)
        return failed(NoticeDelivery::noServer,
                      std::string("no session bus (") + std::strerror(-code) + ")", why);
    std::string problem;
    // An empty `problem` means the name has no owner; otherwise the bus itself failed. Both mean
    // nobody could show the notice.
    if (!hasOwner(bus.bus, kService, problem))
        return failed(NoticeDelivery::noServer,
                      problem.empty() ? std::string("no notification server is running")
                                      : "the session bus did not answer (" + problem + ")",
                      why);
    Message call;
    code = newNotify(bus.bus, summary, body, &call.message);
    if (code < 0)
        return failed(
            NoticeDelivery::refused,
            std::string("the notification could not be made (") + std::strerror(-code) + ")", why);
    BusError error;
    Message reply;
    // Waits at most kCallMicroseconds for the reply; an error reply or a timeout is reported as
    // refused, with the server's own words when it gave any.
    code = kernel::sd().sd_bus_call(bus.bus, call.message, kCallMicroseconds, &error.error,
                                    &reply.message);
    if (code < 0)
        return failed(NoticeDelivery::refused,
                      "the notification server refused it (" + errorText(error.error, code) + ")",
                      why);
    return NoticeDelivery::desktop;
}

} // namespace platform
