// Internal to the platform layer: the way from a start of a keep-alive item
// to the supervisor of its login (PlatformSupervision.h).
//
// Guarantees:
// - One supervisor per login: its socket lives in the user's own runtime
//   folder under a name made of the login's identity, and is looked for or
//   made under a lock there, so two starts at once never both become it. A
//   socket left by a supervisor that has ended is taken over.
// - Only the user's own processes are heard, and only the user's own
//   supervisor is handed an item (the peer's user id on both ends).
// - A request is read as a stranger's: one message of bounded size, whole,
//   with exactly its three descriptors, or it is refused.
// - Every call goes through the kernel's door; none waits longer than
//   kChannelMilliseconds for the other end.
#ifndef LUMORA_PLATFORM_SUPERVISOR_CHANNEL_H
#define LUMORA_PLATFORM_SUPERVISOR_CHANNEL_H

#include "../kernel/Kernel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace supervision {

constexpr int kChannelMilliseconds = 2000;
// The largest request: an item's paths, its login and its environment.
constexpr size_t kRequestLimitBytes = 128 * 1024;

// What a start asks of the supervisor: start this item and keep it alive.
struct Request {
    std::string executable;               // as launchableExecutable gives it
    std::string path;                     // the item's path
    std::string login;                    // loginIdentity of the start
    std::vector<std::string> environment; // NAME=value, of every start
};

// The request as the bytes of one message, and back; false for bytes that
// are not a whole request.
std::string encodeRequest(const Request& request);
bool decodeRequest(const std::string& bytes, Request& request);

// The supervisor's answer: the result of the first start, its errno and its
// process.
struct Reply {
    int32_t err = 0;
    int32_t number = 0;
    int32_t pid = 0;
};

// What a start finds when it looks for its login's supervisor.
struct Meeting {
    enum Kind {
        alone,      // no socket can be had: supervise alone
        supervisor, // `socket` is connected to the supervisor
        listening,  // no supervisor yet: `socket` listens, this process is it
    } kind = alone;
    kernel::Descriptor socket;
    std::string path; // the socket's name while listening
};

// The socket's name for `login` in the user's runtime folder; empty for a
// login whose identity cannot make a plain file name.
std::string socketName(const std::string& login);

// Connects to the supervisor of `login`, or listens as it when there is
// none.
Meeting meetSupervisor(const std::string& login);

// Takes the listening socket's name away (under the lock), so that the
// next start becomes the supervisor; connections already made stay
// queued on `listening`.
void stopListening(Meeting& listening);

// The start's side: sends `request` with `places` (output, error, working
// folder) and waits for the reply. `sent` says whether the supervisor may
// have the request (then it is not made again elsewhere).
bool handOver(int socket, const Request& request, const int places[3], Reply& reply, bool& sent);

// The supervisor's side: a connection accepted from `listening`, when it is
// the user's own; the request and its places read from it.
kernel::Descriptor acceptStart(int listening);
bool receiveRequest(int connection, Request& request, kernel::Descriptor places[3]);
void sendReply(int connection, const Reply& reply);

} // namespace supervision
} // namespace platform

#endif
