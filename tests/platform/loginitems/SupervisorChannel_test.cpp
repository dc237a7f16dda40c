// The way to a login's supervisor: a request read as a stranger's, the
// descriptors that travel with it, and one supervisor per login found or
// made in a real runtime folder.
#include "PlatformSupervisionTesting.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace sv = platform::supervision;

// The environment holds "EMPTY=", an entry with an empty value, which decoding accepts. An entry
// with no "=" or with no name is refused.
sv::Request sample() {
    sv::Request request;
    request.executable = "/opt/app/bin/app";
    request.path = "/opt/app";
    request.login = "1797210406-9017";
    request.environment = {"HOME=/home/u", "EMPTY=", "LOGIN_ITEM_STARTED_AT_LOGIN=1"};
    return request;
}

// Joins the fields, each followed by a NUL byte; for example {"ab", "c"} gives the five bytes
// "ab\0c\0". The refused requests below are built this way, field by field.
std::string bytesOf(const std::vector<std::string>& fields) {
    std::string bytes;
    for (const std::string& field : fields)
        bytes.append(field).push_back('\0');
    return bytes;
}

// Counts the entries of /proc/self/fd. These also include "." and ".." and the descriptor opendir
// itself holds, but those extras are the same on every call, so two counts differ only when
// descriptors were opened or closed in between.
int openDescriptors() {
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    while (folder != nullptr && readdir(folder) != nullptr)
        ++count;
    if (folder != nullptr)
        closedir(folder);
    return count;
}

TEST(SupervisorChannel, OnlyAWholeRequestIsRead) {
    sv::Request back;
    // The sample request survives encoding and decoding with every field intact, the empty
    // environment value included.
    ASSERT_TRUE(sv::decodeRequest(sv::encodeRequest(sample()), back));
    EXPECT_EQ(back.executable, "/opt/app/bin/app");
    EXPECT_EQ(back.path, "/opt/app");
    EXPECT_EQ(back.login, "1797210406-9017");
    EXPECT_EQ(back.environment, sample().environment);

    // Every request starts with this version word. A request whose first field names another
    // version is refused whole.
    const std::string magic = "lumora-keep-alive/1";
    const struct {
        std::string bytes;
        const char* why;
    } refused[] = {
        {"", "nothing"},
        {bytesOf({magic, "/a", "/a", "l"}).substr(0, 10), "cut short: no closing NUL"},
        {bytesOf({"lumora-keep-alive/2", "/a", "/a", "l"}), "another version's request"},
        {bytesOf({magic, "a", "/a", "l"}), "a relative executable"},
        {bytesOf({magic, "/a", "", "l"}), "no item"},
        {bytesOf({magic, "/a", "/a", ""}), "no login"},
        {bytesOf({magic, "/a", "/a"}), "a field missing"},
        {bytesOf({magic, "/a", "/a", "l", "NOEQUALS"}), "an environment entry without a value"},
        {bytesOf({magic, "/a", "/a", "l", "=x"}), "an environment entry without a name"},
        {bytesOf({magic, "/a", "/a", "l", std::string(sv::kRequestLimitBytes, 'X') + "=1"}),
         "larger than any request"},
    };
    // back is reused for every case; only the result is checked.
    for (const auto& c : refused)
        EXPECT_FALSE(sv::decodeRequest(c.bytes, back)) << c.why;
}

TEST(SupervisorChannel, ARequestArrivesWithTheStartsPlaces) {
    int pair[2];
    // SOCK_SEQPACKET keeps message boundaries, so a request and the descriptors sent with it
    // arrive as one message.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    platform::kernel::Descriptor start(pair[0]), supervisor(pair[1]);
    char folder[] = "/tmp/lumora-channel-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const int here = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The three places handed over are standard output, standard error and a directory descriptor,
    // so a place need not be a terminal or a pipe.
    const int places[3] = {STDOUT_FILENO, STDERR_FILENO, here};

    sv::Request received;
    platform::kernel::Descriptor got[3];
    bool read = false;
    // The thread plays the supervisor: it receives the request and its three descriptors, then
    // answers. Meanwhile handOver on the main thread sends the request and waits for that answer.
    std::thread serving([&] {
        read = sv::receiveRequest(supervisor.get(), received, got);
        sv::Reply reply;
        reply.pid = 4242;
        reply.number = 7;
        sv::sendReply(supervisor.get(), reply);
    });
    sv::Reply reply;
    bool sent = false;
    const bool answered = sv::handOver(start.get(), sample(), places, reply, sent);
    serving.join();

    EXPECT_TRUE(answered && sent);
    EXPECT_EQ(reply.pid, 4242);
    EXPECT_EQ(reply.number, 7);
    ASSERT_TRUE(read);
    EXPECT_EQ(received.environment, sample().environment);
    struct stat mine, theirs;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(got[i].valid()) << i;
        ASSERT_EQ(fstat(places[i], &mine), 0);
        ASSERT_EQ(fstat(got[i].get(), &theirs), 0);
        // The received descriptors have new numbers, so sameness is shown by device and inode:
        // each must be the very file the start passed.
        EXPECT_EQ(std::make_pair(mine.st_dev, mine.st_ino),
                  std::make_pair(theirs.st_dev, theirs.st_ino))
            << "place " << i << " is the start's own";
    }
    // here is a plain int and the scratch folder is empty, so both are undone by hand.
    close(here);
    rmdir(folder);
}

TEST(SupervisorChannel, AMessageWithoutItsThreePlacesIsRefusedAndLeavesNothingOpen) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    platform::kernel::Descriptor start(pair[0]), supervisor(pair[1]);
    // Counted after the socket pair is made, so any later difference can only come from receiving.
    const int before = openDescriptors();
    // One descriptor instead of three, with a request that is whole.
    const std::string bytes = sv::encodeRequest(sample());
    struct iovec part = {const_cast<char*>(bytes.data()), bytes.size()};
    // Aligned for cmsghdr so that CMSG_FIRSTHDR can point into it. CMSG_SPACE(sizeof(int)) leaves
    // room for exactly one descriptor.
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    struct msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    struct cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    const int one = STDOUT_FILENO;
    std::memcpy(CMSG_DATA(rights), &one, sizeof one);
    // The kernel installs a copy of standard output in this process for the receiver.
    // receiveRequest therefore gets one new descriptor, which it has to close when it refuses the
    // message.
    ASSERT_EQ(sendmsg(start.get(), &message, 0), static_cast<ssize_t>(bytes.size()));

    sv::Request received;
    platform::kernel::Descriptor got[3];
    EXPECT_FALSE(sv::receiveRequest(supervisor.get(), received, got));
    EXPECT_EQ(openDescriptors(), before) << "the descriptor that came is closed again";
}

// Each test gets a scratch root and may point XDG_RUNTIME_DIR below it. The variable is shared by
// the whole process, so TearDown puts back its earlier value, or its absence.
class SupervisorMeeting : public ::testing::Test {
protected:
    void SetUp() override {
        char made[] = "/tmp/lumora-meeting-XXXXXX";
        ASSERT_NE(mkdtemp(made), nullptr);
        root = made;
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        saved = old != nullptr ? old : "";
        // saved alone cannot tell an unset variable from one set to the empty string, so
        // hadRuntime records which it was.
        hadRuntime = old != nullptr;
    }
    void TearDown() override {
        if (hadRuntime)
            setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::filesystem::remove_all(root, ignored);
    }
    // A runtime folder of the user's own below the scratch folder.
    std::string runtimeFolder(const std::string& name) {
        std::string path = root;
        // Each 50 characters of the name become one nested folder. For example, 150 characters
        // give root/r..r/r..r/r..r, three folders of 50 each, while "run" gives root/run.
        for (size_t at = 0; at < name.size(); at += 50) {
            path += "/" + name.substr(at, 50);
            // Made with mode 0700 so that only the user can enter it, as with a runtime folder;
            // the result is not checked.
            mkdir(path.c_str(), 0700);
        }
        setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
        return path;
    }
    std::string root, saved;
    bool hadRuntime = false;
};

TEST_F(SupervisorMeeting, TheFirstStartListensTheNextFindItAndALeftSocketIsTakenOver) {
    const struct {
        std::string folder;
        const char* why;
    } cases[] = {
        {"run", "a short runtime folder"},
        {std::string(150, 'r'), "a runtime folder too long for a socket's address"},
    };
    // Both cases use the same login, each below its own runtime folder, so the second case starts
    // with no socket left by the first.
    for (const auto& c : cases) {
        runtimeFolder(c.folder);
        sv::Meeting first = sv::meetSupervisor("1797210406-9017");
        ASSERT_EQ(first.kind, sv::Meeting::listening) << c.why;
        sv::Meeting second = sv::meetSupervisor("1797210406-9017");
        EXPECT_EQ(second.kind, sv::Meeting::supervisor) << c.why;
        sv::Meeting otherLogin = sv::meetSupervisor("1797210406-9018");
        EXPECT_EQ(otherLogin.kind, sv::Meeting::listening) << c.why << ": one per login";

        // Gone without taking its name away (killed): the next start takes
        // its place.
        first.socket.close();
        sv::Meeting successor = sv::meetSupervisor("1797210406-9017");
        EXPECT_EQ(successor.kind, sv::Meeting::listening) << c.why;
        // stopListening ends the listening, so the next start finds nobody and listens itself.
        sv::stopListening(successor);
        EXPECT_EQ(sv::meetSupervisor("1797210406-9017").kind, sv::Meeting::listening)
            << c.why << ": a supervisor that stopped listening is not found";
    }
    EXPECT_EQ(sv::meetSupervisor("../escape").kind, sv::Meeting::alone)
        << "a login that cannot name a file gets no socket";
}

} // namespace
