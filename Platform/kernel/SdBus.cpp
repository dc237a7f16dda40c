// sd-bus, loaded on first use (SdBus.h).
#include "SdBus.h"

#include "Kernel.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <type_traits>

namespace platform {
namespace kernel {

// Loads libsystemd.so.0 through openLibrary and resolves its sd-bus functions into one shared
// SdBusCalls, under a mutex. sdBus answers that table, or null while the library or any function
// is missing. sd is for code that already holds a bus and stops the process when there is no
// table.
const char kNoBusLibrary[] = "no bus library (libsystemd.so.0)";

namespace {

// True only when every name resolved; the lookups go on after a miss, so `calls` may come back
// partly filled.
bool load(SdBusCalls& calls) {
    Result<void*> library = openLibrary("libsystemd.so.0");
    if (!library.ok())
        return false;
    void* handle = library.value;
    bool found = true;
    auto find = [&](auto& call, const char* name) {
        // Casts dlsym's void* to the exact pointer type of the member being filled.
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(handle, name));
        found = found && call != nullptr;
    };
#define LUMORA_FIND(name) find(calls.name, #name)
    LUMORA_FIND(sd_bus_add_match);
    LUMORA_FIND(sd_bus_call);
    LUMORA_FIND(sd_bus_call_method);
    LUMORA_FIND(sd_bus_error_free);
    LUMORA_FIND(sd_bus_error_has_name);
    LUMORA_FIND(sd_bus_flush_close_unref);
    LUMORA_FIND(sd_bus_get_events);
    LUMORA_FIND(sd_bus_get_fd);
    LUMORA_FIND(sd_bus_get_timeout);
    LUMORA_FIND(sd_bus_get_unique_name);
    LUMORA_FIND(sd_bus_match_signal);
    LUMORA_FIND(sd_bus_message_append);
    LUMORA_FIND(sd_bus_message_close_container);
    LUMORA_FIND(sd_bus_message_enter_container);
    LUMORA_FIND(sd_bus_message_exit_container);
    LUMORA_FIND(sd_bus_message_new_method_call);
    LUMORA_FIND(sd_bus_message_open_container);
    LUMORA_FIND(sd_bus_message_read);
    LUMORA_FIND(sd_bus_message_set_auto_start);
    LUMORA_FIND(sd_bus_message_skip);
    LUMORA_FIND(sd_bus_message_unref);
    LUMORA_FIND(sd_bus_open_user);
    LUMORA_FIND(sd_bus_process);
    LUMORA_FIND(sd_bus_slot_unref);
    LUMORA_FIND(sd_bus_wait);
#undef LUMORA_FIND
    return found;
}

} // namespace

const SdBusCalls* sdBus() {
    static std::mutex lock;
    static SdBusCalls calls;
    static bool loaded = false;
    std::lock_guard<std::mutex> held(lock);
    if (!loaded) {
        // A local copy, so a partial load never reaches the shared `calls`. A failed load leaves
        // `loaded` false, and the next call tries the whole load again.
        SdBusCalls found;
        if (load(found)) {
            calls = found;
            loaded = true;
        }
    }
    return loaded ? &calls : nullptr;
}

const SdBusCalls& sd() {
    const SdBusCalls* calls = sdBus();
    if (calls == nullptr) {
        // A bus was opened without the library: a fault of this layer.
        std::fputs("platform: sd-bus used without its library\n", stderr);
        std::abort();
    }
    return *calls;
}

} // namespace kernel
} // namespace platform
