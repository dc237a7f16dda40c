// Requests to the desktop's Background portal over the session bus, through
// sd-bus (PlatformPortal.h).
//
// A request is org.freedesktop.portal.Background.RequestBackground; its answer
// comes later as the Response signal of a request object whose path the
// caller can work out beforehand from its unique bus name and the
// handle_token it sends. The signal is subscribed to before the call, so an
// answer given at once is never missed.
#include "../files/Paths.h"
#include "../kernel/Kernel.h"
#include "../kernel/SdBus.h"
#include "Sandbox.h"

#include "PlatformPortal.h"
#include "PlatformStartedAtLogin.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

namespace platform {
namespace portal {

namespace {

const char kDestination[] = "org.freedesktop.portal.Desktop";
const char kObject[] = "/org/freedesktop/portal/desktop";
const char kInterface[] = "org.freedesktop.portal.Background";
const char kRequestInterface[] = "org.freedesktop.portal.Request";

// Owns one sd-bus object for a scope.
struct Bus {
    sd_bus* bus = nullptr;
    ~Bus() {
        if (bus != nullptr)
            kernel::sd().sd_bus_flush_close_unref(bus);
    }
};
struct Message {
    sd_bus_message* message = nullptr;
    ~Message() {
        if (message != nullptr)
            kernel::sd().sd_bus_message_unref(message);
    }
};
struct Slot {
    sd_bus_slot* slot = nullptr;
    ~Slot() {
        if (slot != nullptr)
            kernel::sd().sd_bus_slot_unref(slot);
    }
};
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() {
        if (error.name != nullptr || error.message != nullptr)
            kernel::sd().sd_bus_error_free(&error);
    }
};

// The Response signal as it arrived.
struct Response {
    bool arrived = false;
    unsigned code = 2;
    bool background = false;
    bool autostart = false;
    bool readable = true;
};

int onResponse(sd_bus_message* message, void* data, sd_bus_error*) {
    Response* response = static_cast<Response*>(data);
    response->arrived = true;
    uint32_t code = 2;
    if (kernel::sd().sd_bus_message_read(message, "u", &code) < 0 ||
        kernel::sd().sd_bus_message_enter_container(message, 'a', "{sv}") < 0) {
        response->readable = false;
        return 0;
    }
    response->code = code;
    for (;;) {
        int entered = kernel::sd().sd_bus_message_enter_container(message, 'e', "sv");
        if (entered <= 0)
            break;
        const char* key = nullptr;
        if (kernel::sd().sd_bus_message_read(message, "s", &key) < 0)
            break;
        std::string name = key;
        int value = 0;
        if ((name == "background" || name == "autostart") &&
            kernel::sd().sd_bus_message_read(message, "v", "b", &value) >= 0) {
            (name == "background" ? response->background : response->autostart) = value != 0;
        } else if (kernel::sd().sd_bus_message_skip(message, "v") < 0) {
            break;
        }
        if (kernel::sd().sd_bus_message_exit_container(message) < 0)
            break;
    }
    return 0;
}

// A request object's path: the sender's unique name without its ':' and with
// '.' as '_', then the token.
std::string requestPath(const char* unique, const std::string& token) {
    std::string sender = unique[0] == ':' ? unique + 1 : unique;
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return std::string(kObject) + "/request/" + sender + "/" + token;
}

long long nowMilliseconds() {
    kernel::Result<long long> now = kernel::monotonicMilliseconds();
    return now.ok() ? now.value : 0;
}

PlatformPortalResult cannotAsk(const std::string& why) {
    return {PlatformPortalAnswer::cannotAsk, why};
}

std::string errorText(const sd_bus_error& error, int code) {
    if (error.message != nullptr)
        return error.message;
    if (error.name != nullptr)
        return error.name;
    return std::string("error ") + std::to_string(-code);
}

// Sends one RequestBackground with the whole state and waits for its answer.
PlatformPortalResult request(bool autostart, const std::vector<std::string>& commandline,
                             const std::string& reason, Response& response) {
    if (kernel::sdBus() == nullptr)
        return cannotAsk(std::string("no session bus to reach the desktop portal (") +
                         kernel::kNoBusLibrary + ")");
    Bus bus;
    int result = kernel::sd().sd_bus_open_user(&bus.bus);
    if (result < 0)
        return cannotAsk("no session bus to reach the desktop portal (" +
                         std::string(strerror(-result)) + ")");
    const char* unique = nullptr;
    if (kernel::sd().sd_bus_get_unique_name(bus.bus, &unique) < 0 || unique == nullptr)
        return cannotAsk("the session bus gave no name to this program");

    static unsigned counter = 0;
    std::string token = "lumora" + std::to_string(static_cast<long>(kernel::getpid())) + "_" +
                        std::to_string(++counter);
    std::string expected = requestPath(unique, token);

    Slot match;
    result = kernel::sd().sd_bus_match_signal(bus.bus, &match.slot, nullptr, expected.c_str(),
                                              kRequestInterface, "Response", onResponse, &response);
    if (result < 0)
        return cannotAsk("cannot listen for the desktop portal's answer (" +
                         std::string(strerror(-result)) + ")");

    Message call;
    result = kernel::sd().sd_bus_message_new_method_call(bus.bus, &call.message, kDestination,
                                                         kObject, kInterface, "RequestBackground");
    if (result >= 0)
        result = kernel::sd().sd_bus_message_append(call.message, "s", "");
    if (result >= 0)
        result = kernel::sd().sd_bus_message_open_container(call.message, 'a', "{sv}");
    if (result >= 0)
        result = kernel::sd().sd_bus_message_append(call.message, "{sv}", "handle_token", "s",
                                                    token.c_str());
    if (result >= 0)
        result =
            kernel::sd().sd_bus_message_append(call.message, "{sv}", "reason", "s", reason.c_str());
    if (result >= 0)
        result = kernel::sd().sd_bus_message_append(call.message, "{sv}", "autostart", "b",
                                                    autostart ? 1 : 0);
    if (result >= 0)
        result =
            kernel::sd().sd_bus_message_append(call.message, "{sv}", "dbus-activatable", "b", 0);
    if (result >= 0)
        result = kernel::sd().sd_bus_message_open_container(call.message, 'e', "sv");
    if (result >= 0)
        result = kernel::sd().sd_bus_message_append(call.message, "s", "commandline");
    if (result >= 0)
        result = kernel::sd().sd_bus_message_open_container(call.message, 'v', "as");
    if (result >= 0)
        result = kernel::sd().sd_bus_message_open_container(call.message, 'a', "s");
    for (const std::string& argument : commandline)
        if (result >= 0)
            result = kernel::sd().sd_bus_message_append(call.message, "s", argument.c_str());
    for (int level = 0; level < 3 && result >= 0; level++)
        result = kernel::sd().sd_bus_message_close_container(call.message);
    if (result >= 0)
        result = kernel::sd().sd_bus_message_close_container(call.message);
    if (result < 0)
        return cannotAsk("cannot make the request to the desktop portal (" +
                         std::string(strerror(-result)) + ")");

    int timeout = answerTimeoutMilliseconds();
    BusError error;
    Message reply;
    result = kernel::sd().sd_bus_call(bus.bus, call.message, static_cast<uint64_t>(timeout) * 1000,
                                      &error.error, &reply.message);
    if (result < 0) {
        // No portal on the bus, or one without the Background interface
        // (it needs both a Background and an Access backend).
        if (kernel::sd().sd_bus_error_has_name(&error.error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
            kernel::sd().sd_bus_error_has_name(&error.error, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
            return cannotAsk("no desktop portal on the session bus");
        if (kernel::sd().sd_bus_error_has_name(&error.error, SD_BUS_ERROR_UNKNOWN_METHOD) ||
            kernel::sd().sd_bus_error_has_name(&error.error, SD_BUS_ERROR_UNKNOWN_INTERFACE) ||
            kernel::sd().sd_bus_error_has_name(&error.error, SD_BUS_ERROR_UNKNOWN_OBJECT))
            return cannotAsk("the desktop portal has no Background interface (" +
                             errorText(error.error, result) + ")");
        return cannotAsk("the desktop portal did not take the request (" +
                         errorText(error.error, result) + ")");
    }
    const char* handle = nullptr;
    if (kernel::sd().sd_bus_message_read(reply.message, "o", &handle) < 0 || handle == nullptr)
        return cannotAsk("the desktop portal gave no request to wait on");

    // A portal that names another request object than expected: listen
    // there too (an answer sent before this match is added would be lost,
    // which the expected path avoids).
    Slot other;
    if (expected != handle &&
        kernel::sd().sd_bus_match_signal(bus.bus, &other.slot, nullptr, handle, kRequestInterface,
                                         "Response", onResponse, &response) < 0)
        return cannotAsk("cannot listen for the desktop portal's answer");

    long long deadline = nowMilliseconds() + timeout;
    while (!response.arrived) {
        result = kernel::sd().sd_bus_process(bus.bus, nullptr);
        if (result < 0)
            return cannotAsk("the session bus closed before the desktop portal answered");
        if (result > 0)
            continue;
        long long left = deadline - nowMilliseconds();
        if (left <= 0)
            break;
        result = kernel::sd().sd_bus_wait(bus.bus, static_cast<uint64_t>(left) * 1000);
        if (result < 0 && result != -EINTR)
            return cannotAsk("the session bus closed before the desktop portal answered");
    }
    if (!response.arrived) {
        // Withdraw the request, so that no dialog stays open for nobody.
        kernel::sd().sd_bus_call_method(bus.bus, kDestination, handle, kRequestInterface, "Close",
                                        nullptr, nullptr, "");
        return cannotAsk("the desktop portal gave no answer within " +
                         std::to_string(timeout / 1000) + " seconds");
    }
    if (!response.readable)
        return cannotAsk("the desktop portal's answer could not be read");
    return {PlatformPortalAnswer::granted, std::string()};
}

} // namespace

} // namespace portal
} // namespace platform

PlatformPortalResult PlatformPortalRegister(const std::string& path, bool hidden,
                                            const std::string& reason,
                                            const std::string& replaceName) {
    using namespace platform::portal;
    PlatformPortalKeptAnswer kept;
    if (PlatformPortalReadKeptAnswer(kept) && kept.registered() && kept.path != path &&
        (replaceName.empty() || platform::paths::lastNameOf(kept.path) != replaceName))
        return {PlatformPortalAnswer::refused,
                "the desktop portal keeps one login item per application, and this one already "
                "has " +
                    kept.path};
    std::vector<std::string> commandline;
    if (hidden) {
        commandline.push_back("/usr/bin/env");
        commandline.push_back(std::string(platform::kStartHiddenVariable) + "=1");
    }
    commandline.push_back(path);
    Response response;
    PlatformPortalResult result = request(true, commandline, reason, response);
    if (result.answer == PlatformPortalAnswer::cannotAsk)
        return result;
    PlatformPortalKeptAnswer item;
    item.path = path;
    item.hidden = hidden;
    item.autostart = true;
    item.granted = response.code == 0 && response.autostart;
    keepAnswer(item);
    if (!item.granted)
        return {PlatformPortalAnswer::refused,
                response.code == 0 ? "the desktop portal did not switch on starting at login"
                                   : "the desktop portal refused to start it at login (the user or "
                                     "the desktop's policy said no): it requires approval"};
    return result;
}

PlatformPortalResult PlatformPortalUnregister(const std::string& reason) {
    using namespace platform::portal;
    PlatformPortalKeptAnswer kept;
    bool haveKept = PlatformPortalReadKeptAnswer(kept);
    std::vector<std::string> commandline;
    if (haveKept && kept.hidden) {
        commandline.push_back("/usr/bin/env");
        commandline.push_back(std::string(platform::kStartHiddenVariable) + "=1");
    }
    // The portal builds a command line even for a request to start nothing;
    // without a kept item (a record lost) any harmless one serves.
    commandline.push_back(haveKept && !kept.path.empty() ? kept.path : "/bin/true");
    Response response;
    PlatformPortalResult result = request(false, commandline, reason, response);
    if (result.answer == PlatformPortalAnswer::cannotAsk)
        return result;
    // The portal removes its entry whether it grants the request or not;
    // only an answer that says autostart is still on leaves it.
    PlatformPortalKeptAnswer item;
    item.path = haveKept ? kept.path : std::string();
    item.hidden = haveKept && kept.hidden;
    item.autostart = false;
    item.granted = response.code == 0;
    keepAnswer(item);
    if (response.autostart || response.code > 1)
        return {PlatformPortalAnswer::refused,
                "the desktop portal did not switch off starting at login"};
    return result;
}
