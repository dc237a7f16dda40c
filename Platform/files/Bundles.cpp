// Bundles from the executable's real path; URLs as reference-counted paths.
#include "PlatformBundles.h"

#include "../kernel/Kernel.h"
#include "../objects/ObjectBase.h"
#include "Paths.h"

#include <climits>
#include <cstdlib>
#include <new>
#include <string>
#include <sys/stat.h>

// A URL object holds only a path; copyURL makes a new one from a bundle field on each call.
struct CFURLObject : platform::Object {
    explicit CFURLObject(std::string npath)
        : platform::Object(platform::kTypeURL), path(std::move(npath)) {}
    const std::string path; // absolute, no trailing "/" except for "/" itself
};

// The main bundle's folders, fixed when the bundle is made.
struct CFBundleObject : platform::Object {
    CFBundleObject() : platform::Object(platform::kTypeBundle, true) {}
    std::string bundle;
    std::string plugIns;
    std::string privateFrameworks;
    std::string resources;
    std::string sharedFrameworks;
    std::string sharedSupport;
    std::string supportFiles;
};

namespace {

using platform::paths::join;
using platform::paths::lastComponentOf;
using platform::paths::parentOf;

// Reads the executable's real path and lays out the bundle around it; null
// when the path cannot be read.
CFBundleObject* makeMainBundle() {
    // Resolving the executable's real path lets a program started through a symbolic link find the
    // bundle around the real file.
    platform::kernel::Result<std::string> real = platform::kernel::realpath("/proc/self/exe");
    if (!real.ok())
        return nullptr;
    const std::string& executable = real.value;
    auto* bundle = new (std::nothrow) CFBundleObject();
    if (bundle == nullptr)
        return nullptr;
    std::string folder = parentOf(executable);
    std::string contents = parentOf(folder);
    // For /opt/A.app/Contents/MacOS/a, the bundle is /opt/A.app and the resources are
    // /opt/A.app/Contents/Resources. The "/" checks stop root from being taken for a folder named
    // MacOS or Contents.
    if (folder != "/" && lastComponentOf(folder) == "MacOS" && contents != "/" &&
        lastComponentOf(contents) == "Contents") {
        bundle->bundle = parentOf(contents);
        bundle->resources = join(contents, "Resources");
        bundle->supportFiles = contents;
        // With folder set to Contents, the plug-in and framework folders below sit in Contents,
        // such as /opt/A.app/Contents/PlugIns, not in MacOS.
        folder = contents;
    } else {
        // In a flat layout such as /usr/bin/a, the bundle, resources and support files are all
        // /usr/bin, and the plug-ins are /usr/bin/PlugIns.
        bundle->bundle = folder;
        bundle->resources = folder;
        bundle->supportFiles = folder;
    }
    bundle->plugIns = join(folder, "PlugIns");
    bundle->privateFrameworks = join(folder, "Frameworks");
    bundle->sharedFrameworks = join(folder, "SharedFrameworks");
    bundle->sharedSupport = join(folder, "SharedSupport");
    return bundle;
}

// The member pointer picks which folder to copy. The result is null for a null bundle or a failed
// allocation.
CFURLRef copyURL(CFBundleRef bundle, std::string CFBundleObject::*folder) {
    if (bundle == nullptr)
        return nullptr;
    return new (std::nothrow) CFURLObject(bundle->*folder);
}

} // namespace

CFBundleRef CFBundleGetMainBundle() {
    // The bundle is made on the first call only, so a failed read gives null for the rest of the
    // process.
    static CFBundleObject* const mainBundle = makeMainBundle();
    return mainBundle;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
    return copyURL(bundle, &CFBundleObject::bundle);
}

CFURLRef CFBundleCopyBuiltInPlugInsURL(CFBundleRef bundle) {
    return copyURL(bundle, &CFBundleObject::plugIns);
}

CFURLRef CFBundleCopyPrivateFrameworksURL(CFBundleRef bundle) {
    return copyURL(bundle, &CFBundleObject::privateFrameworks);
}

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle) {
    return copyURL(bundle, &CFBundleObject::resources);
}

CFURLRef CFBundleCopySharedFrameworksURL(CFBundleRef bundle) {
    return copyURL(bundle, &CFBundleObject::sharedFrameworks);
}

CFURLRef CFBundleCopySharedSupportURL(CFBundleRef bundle) {
    return copyURL(bundle, &CFBundleObject::sharedSupport);
}

CFURLRef CFBundleCopySupportFilesDirectoryURL(CFBundleRef bundle) {
    return copyURL(bundle, &CFBundleObject::supportFiles);
}

Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef) {
    if (url == nullptr || fsRef == nullptr)
        return false;
    struct stat info;
    // The item must exist when the FSRef is made. The FSRef keeps the URL's path as given.
    if (platform::kernel::stat(url->path.c_str(), info))
        return false;
    fsRef->path = url->path;
    return true;
}
