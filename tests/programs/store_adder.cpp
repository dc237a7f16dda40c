// A second writer for the reliability tests: adds `count` distinct login
// items "/opt/adder/<tag>/<n>" through the store, one call each, and prints
// the number n of every add that the store reported as done, one a line.
// Usage: store_adder <tag> <count> [all-users]
// (all-users: the list kept for all users instead of the current user's)
#include "LoginItemAPI.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "all-users"))
        return 2;
    const CFStringRef user = argc == 4 ? kCFPreferencesAnyUser : kCFPreferencesCurrentUser;
    const std::string tag = argv[1];
    const int count = std::atoi(argv[2]);
    for (int n = 0; n < count; n++) {
        const std::string path = "/opt/adder/" + tag + "/" + std::to_string(n);
        if (AddLoginItemWithPropertiesToUser(user, path.c_str(), false))
            std::printf("%d\n", n);
    }
    return 0;
}
