// Internal to the platform layer: which Debian package installed a file,
// from dpkg's database (the <package>.list files of its info folder).
//
// Guarantees: the database is only read, each list file once per call and
// under the folder's descriptor, and only while some path is still unknown
// (the lists of packages named like a file looked for are read first, then
// those written nearest to when one of the files changed, so the search
// usually ends early; which package owns a path does not depend on that
// order, as dpkg lets only one own a file);
// a list that cannot be read is passed over. /lib, /bin and /sbin are found
// under either name of a merged /usr. No state is kept: any thread may call
// it.
#ifndef LUMORA_PLATFORM_PACKAGE_OWNERS_H
#define LUMORA_PLATFORM_PACKAGE_OWNERS_H

#include <map>
#include <set>
#include <string>

namespace platform {
namespace loginitems {

// The package owning each of `paths` that one owns (its name without the
// architecture).
std::map<std::string, std::string> packagesOwning(const std::string& database,
                                                  const std::set<std::string>& paths);

} // namespace loginitems
} // namespace platform

#endif
