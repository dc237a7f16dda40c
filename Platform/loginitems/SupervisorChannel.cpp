// The way to a login's supervisor (SupervisorChannel.h): a sequenced-packet
// socket in the user's runtime folder, one request and one reply per
// connection, the start's output, error and working folder passed along.
#include "SupervisorChannel.h"

#include "../files/FileLock.h"
#include "../files/Paths.h"
#include "../files/RuntimeFolder.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace supervision {

namespace {

// Every request starts with this field and decodeRequest refuses any message whose first field
// differs from it.
const char kMagic[] = "lumora-keep-alive/1";
const char kSocketPrefix[] = "lumora-keep-alive.";
constexpr int kPlaces = 3;

bool absolute(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

// The lock that makes looking for the supervisor and becoming it one step.
std::string lockPath(const std::string& socket) {
    return socket + ".lock";
}

// Fills a Unix socket address from `path`, refusing a path that leaves no room for the closing
// NUL; on Linux, where sun_path holds 108 bytes, the longest path accepted has 107 characters. The
// memset leaves every unused byte zero, so passing sizeof address to connect and bind is
// consistent.
bool addressOf(const std::string& path, struct sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

const struct sockaddr* asAddress(const struct sockaddr_un& address) {
    return reinterpret_cast<const struct sockaddr*>(&address);
}

// Whether the process at the other end of `socket` is this user's.
bool peerIsOwn(int socket) {
    // SO_PEERCRED gives the credentials the peer had when the connection was made; a short answer
    // or a failed call counts as not own.
    struct ucred peer;
    socklen_t length = sizeof peer;
    return !kernel::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, length) &&
           length == sizeof peer && peer.uid == kernel::getuid();
}

// Waits until `socket` can be read, at most kChannelMilliseconds.
bool readable(int socket) {
    // A timeout (poll returning 0), a failed poll, or a wakeup without POLLIN, such as a bare
    // hangup, all give false.
    struct pollfd ready = {socket, POLLIN, 0};
    kernel::Result<int> got = kernel::poll(&ready, 1, kChannelMilliseconds);
    return got.ok() && got.value == 1 && (ready.revents & POLLIN);
}

kernel::Descriptor newSocket() {
    // SOCK_SEQPACKET keeps message boundaries, so one sendmsg arrives as one recvmsg; SOCK_CLOEXEC
    // keeps the socket out of programs this process executes. A failed call yields an invalid
    // Descriptor.
    kernel::Result<int> made = kernel::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    return made.ok() ? kernel::Descriptor(made.value) : kernel::Descriptor();
}

} // namespace

// Each field is followed by a NUL, in the order magic, executable, path, login, then the
// environment entries, so every encoded request ends in NUL; for example an environment of just
// "A=1" ends the bytes with "A=1\0".
std::string encodeRequest(const Request& request) {
    std::string bytes;
    const std::string fixed[] = {kMagic, request.executable, request.path, request.login};
    for (const std::string& field : fixed)
        bytes.append(field).push_back('\0');
    for (const std::string& entry : request.environment)
        bytes.append(entry).push_back('\0');
    return bytes;
}

bool decodeRequest(const std::string& bytes, Request& request) {
    // Requiring a trailing NUL guarantees that find in the loop below always finds one, so `end`
    // is never npos.
    if (bytes.empty() || bytes.back() != '\0' || bytes.size() > kRequestLimitBytes)
        return false;
    std::vector<std::string> fields;
    // Splits at every NUL; "x\0\0y\0" gives the three fields "x", "", "y".
    for (std::string::size_type start = 0; start < bytes.size();) {
        const std::string::size_type end = bytes.find('\0', start);
        fields.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    // The four fixed fields must all be present: the magic, two absolute paths and a nonempty
    // login.
    if (fields.size() < 4 || fields[0] != kMagic || !absolute(fields[1]) || !absolute(fields[2]) ||
        fields[3].empty())
        return false;
    // An environment entry such as "PATH" or "=x" is refused, since each needs a name before its
    // '='.
    for (size_t i = 4; i < fields.size(); ++i)
        if (fields[i].find('=') == std::string::npos || fields[i][0] == '=')
            return false;
    // `request` is written only after every check has passed, so a refused message leaves it as it
    // was.
    request.executable = fields[1];
    request.path = fields[2];
    request.login = fields[3];
    request.environment.assign(fields.begin() + 4, fields.end());
    return true;
}

std::string socketName(const std::string& login) {
    // Only letters, digits, '-' and '_' may appear, so the name cannot hold '/' or '.' and stays a
    // single plain file name; "a/b" gives the empty string.
    if (login.empty() ||
        login.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") !=
            std::string::npos)
        return "";
    return kSocketPrefix + login;
}

Meeting meetSupervisor(const std::string& login) {
    Meeting meeting;
    const std::string name = socketName(login);
    files::OwnRuntimeFolder runtime = files::openOwnRuntimeFolder();
    if (name.empty() || runtime.state != files::OwnRuntimeFolder::Ready)
        return meeting;
    const std::string path = paths::join(runtime.path, name);
    // A runtime folder with a long name is reached through its descriptor.
    struct sockaddr_un address;
    // When the full path does not fit in sun_path, the folder's open descriptor under
    // /proc/self/fd gives a shorter path to the same folder.
    if (!addressOf(path, address) &&
        !addressOf("/proc/self/fd/" + std::to_string(runtime.folder.get()) + "/" + name, address))
        return meeting;
    files::FileLock lock;
    // Connecting and, failing that, binding both happen while this lock is taken, so two starts
    // cannot both end up listening.
    if (lock.lockExclusive(lockPath(path), 0600, kChannelMilliseconds))
        return meeting;
    kernel::Descriptor socket = newSocket();
    if (!socket.valid())
        return meeting;
    // A connection that is answered means a supervisor is listening; it is used only if its
    // process belongs to this user, otherwise this start stays alone.
    if (!kernel::connect(socket.get(), asAddress(address), sizeof address)) {
        if (!peerIsOwn(socket.get()))
            return meeting;
        meeting.kind = Meeting::supervisor;
        meeting.socket = std::move(socket);
        return meeting;
    }
    // Nobody listens: a socket left behind is taken over.
    kernel::unlinkat(runtime.folder.get(), name.c_str(), 0);
    socket = newSocket();
    if (!socket.valid() || kernel::bind(socket.get(), asAddress(address), sizeof address) ||
        kernel::listen(socket.get(), 16))
        return meeting;
    meeting.kind = Meeting::listening;
    meeting.socket = std::move(socket);
    // Kept so that stopListening knows which name to remove.
    meeting.path = path;
    return meeting;
}

void stopListening(Meeting& listening) {
    // The path is cleared after removal, so a second call returns here and does nothing.
    if (listening.kind != Meeting::listening || listening.path.empty())
        return;
    files::FileLock lock;
    lock.lockExclusive(lockPath(listening.path), 0600, kChannelMilliseconds);
    kernel::unlink(listening.path.c_str());
    listening.path.clear();
}

// `sent` turns true only once sendmsg has taken every byte, so a false return with `sent` false
// means the supervisor cannot have the request.
bool handOver(int socket, const Request& request, const int places[3], Reply& reply, bool& sent) {
    sent = false;
    const std::string bytes = encodeRequest(request);
    // The same limit that receiveRequest enforces, so a request the supervisor would refuse is
    // never sent.
    if (bytes.size() > kRequestLimitBytes)
        return false;
    struct iovec part = {const_cast<char*>(bytes.data()), bytes.size()};
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * kPlaces)];
    std::memset(control, 0, sizeof control);
    struct msghdr message;
    std::memset(&message, 0, sizeof message);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // One SCM_RIGHTS block carries the three descriptors in `places`, in their given order.
    struct cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int) * kPlaces);
    std::memcpy(CMSG_DATA(rights), places, sizeof(int) * kPlaces);
    // MSG_NOSIGNAL turns a closed peer into an error result instead of a SIGPIPE.
    kernel::Result<size_t> put = kernel::sendmsg(socket, message, MSG_NOSIGNAL);
    if (!put.ok() || put.value != bytes.size())
        return false;
    sent = true;
    if (!readable(socket))
        return false;
    // The reply is the raw bytes of Reply, three 32-bit integers, so anything other than exactly
    // sizeof reply bytes is refused.
    kernel::Result<size_t> got = kernel::read(socket, &reply, sizeof reply);
    return got.ok() && got.value == sizeof reply;
}

kernel::Descriptor acceptStart(int listening) {
    kernel::Result<int> accepted = kernel::accept4(listening, SOCK_CLOEXEC);
    if (!accepted.ok())
        return kernel::Descriptor();
    kernel::Descriptor connection(accepted.value);
    // A connection from another user gives an invalid descriptor.
    return peerIsOwn(connection.get()) ? std::move(connection) : kernel::Descriptor();
}

bool receiveRequest(int connection, Request& request, kernel::Descriptor places[3]) {
    if (!readable(connection))
        return false;
    // One byte beyond the limit, so a message that fills the whole buffer is over the limit and is
    // refused at the check below.
    std::string bytes(kRequestLimitBytes + 1, '\0');
    struct iovec part = {&bytes[0], bytes.size()};
    // Room for exactly three descriptors; more arriving sets MSG_CTRUNC and the request is
    // refused.
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * kPlaces)];
    struct msghdr message;
    std::memset(&message, 0, sizeof message);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    kernel::Result<size_t> got = kernel::recvmsg(connection, message, MSG_CMSG_CLOEXEC);
    if (!got.ok())
        return false;
    // Every descriptor that came is owned, and closed unless it is a place.
    std::vector<kernel::Descriptor> came;
    for (struct cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr;
         part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS)
            continue;
        // The payload length divided by the size of an int; three descriptors give CMSG_LEN(12)
        // minus CMSG_LEN(0), which is 12 bytes, and 12 divided by 4 is 3.
        const size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(part) + i * sizeof(int), sizeof fd);
            came.emplace_back(fd);
        }
    }
    // These checks come after every descriptor has been taken into `came`, so on refusal each of
    // them is still owned and closed.
    if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || came.size() != kPlaces ||
        got.value > kRequestLimitBytes)
        return false;
    bytes.resize(got.value);
    if (!decodeRequest(bytes, request))
        return false;
    // `places` is filled only once the request has decoded.
    for (int i = 0; i < kPlaces; ++i)
        places[i] = std::move(came[i]);
    return true;
}

void sendReply(int connection, const Reply& reply) {
    // A start that has gone away must not end the supervisor.
    struct iovec part = {const_cast<Reply*>(&reply), sizeof reply};
    struct msghdr message;
    std::memset(&message, 0, sizeof message);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    kernel::sendmsg(connection, message, MSG_NOSIGNAL);
}

} // namespace supervision
} // namespace platform
