// The calls of sd-bus (libsystemd) the platform layer makes, loaded from the
// library the first time a service needs the bus.
//
// Guarantees:
// - Nothing links libsystemd: a program, or a start of an item, that never
//   talks to a bus never loads it (it brings six more libraries with it).
//   The library is opened through the door's openLibrary, so a test can make
//   it missing.
// - sdBus() is null when the library, or one of the calls below, cannot be
//   had; a service then treats the bus as absent, with kNoBusLibrary as why.
//   Loading is tried under a lock until it works; a loaded library is kept.
// - Each member has the type and meaning of the sd-bus function of the same
//   name (sd-bus(3)).
#ifndef LUMORA_PLATFORM_KERNEL_SD_BUS_H
#define LUMORA_PLATFORM_KERNEL_SD_BUS_H

#include <systemd/sd-bus.h>

namespace platform {
namespace kernel {

struct SdBusCalls {
    decltype(&::sd_bus_add_match) sd_bus_add_match = nullptr;
    decltype(&::sd_bus_call) sd_bus_call = nullptr;
    decltype(&::sd_bus_call_method) sd_bus_call_method = nullptr;
    decltype(&::sd_bus_error_free) sd_bus_error_free = nullptr;
    decltype(&::sd_bus_error_has_name) sd_bus_error_has_name = nullptr;
    decltype(&::sd_bus_flush_close_unref) sd_bus_flush_close_unref = nullptr;
    decltype(&::sd_bus_get_events) sd_bus_get_events = nullptr;
    decltype(&::sd_bus_get_fd) sd_bus_get_fd = nullptr;
    decltype(&::sd_bus_get_timeout) sd_bus_get_timeout = nullptr;
    decltype(&::sd_bus_get_unique_name) sd_bus_get_unique_name = nullptr;
    decltype(&::sd_bus_match_signal) sd_bus_match_signal = nullptr;
    decltype(&::sd_bus_message_append) sd_bus_message_append = nullptr;
    decltype(&::sd_bus_message_close_container) sd_bus_message_close_container = nullptr;
    decltype(&::sd_bus_message_enter_container) sd_bus_message_enter_container = nullptr;
    decltype(&::sd_bus_message_exit_container) sd_bus_message_exit_container = nullptr;
    decltype(&::sd_bus_message_new_method_call) sd_bus_message_new_method_call = nullptr;
    decltype(&::sd_bus_message_open_container) sd_bus_message_open_container = nullptr;
    decltype(&::sd_bus_message_read) sd_bus_message_read = nullptr;
    decltype(&::sd_bus_message_set_auto_start) sd_bus_message_set_auto_start = nullptr;
    decltype(&::sd_bus_message_skip) sd_bus_message_skip = nullptr;
    decltype(&::sd_bus_message_unref) sd_bus_message_unref = nullptr;
    decltype(&::sd_bus_open_user) sd_bus_open_user = nullptr;
    decltype(&::sd_bus_process) sd_bus_process = nullptr;
    decltype(&::sd_bus_slot_unref) sd_bus_slot_unref = nullptr;
    decltype(&::sd_bus_wait) sd_bus_wait = nullptr;
};

// Why there is no bus when sdBus() is null.
extern const char kNoBusLibrary[];

// The calls, or null when libsystemd.so.0 cannot be loaded.
const SdBusCalls* sdBus();

// The calls, for code that holds a bus (so sdBus() answered before).
const SdBusCalls& sd();

} // namespace kernel
} // namespace platform

#endif
