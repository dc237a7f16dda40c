// The baseline of bench/autostart_bench.py: the least a registration that
// also publishes a desktop entry must do, as a whole process. With
// "register LIST LIST_BYTES ENTRY ENTRY_BYTES" it writes the bytes of the
// file LIST_BYTES to LIST and those of ENTRY_BYTES to ENTRY; with
// "unregister LIST LIST_BYTES ENTRY" it writes LIST and removes ENTRY. Each
// file is written as the kit writes its files: a new file in the same
// folder, flushed, renamed into place, and the folder flushed.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

bool readAll(const char* path, std::string& bytes) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return n == 0;
}

std::string folderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

bool syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

bool replace(const std::string& path, const char* source) {
    std::string bytes;
    if (!readAll(source, bytes))
        return false;
    std::string temporary = path + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
              ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok && ::rename(temporary.c_str(), path.c_str()) == 0 && syncFolder(folderOf(path));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "register") == 0)
        return replace(argv[2], argv[3]) && replace(argv[4], argv[5]) ? 0 : 1;
    if (argc == 5 && std::strcmp(argv[1], "unregister") == 0)
        return replace(argv[2], argv[3]) && ::unlink(argv[4]) == 0 && syncFolder(folderOf(argv[4]))
                   ? 0
                   : 1;
    std::fputs("usage: plain_login_item_writer register LIST LIST_BYTES ENTRY ENTRY_BYTES\n"
               "       plain_login_item_writer unregister LIST LIST_BYTES ENTRY\n",
               stderr);
    return 2;
}
