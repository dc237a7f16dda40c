// LumoraLoader: starts the application Lumora from this program's bundle.
//
// Finds the item named exactly "Lumora" in the bundle's Resources folder and
// asks the platform to launch it as an application, without waiting for it.
// Reads no input and prints nothing; answers --help and --version and starts
// nothing then, and ignores every other argument. Exit status (the
// same codes in all three programs, listed in README.md): 0 launched; 2 the
// Resources folder or the application is missing; 4 the launch failed; 7 a
// folder on the way to the application could not be read (nothing started).
#include "PlatformProcess.h"
#include "ProgramInfo.h"
#include "aException.h"
#include "aFolderItem.h"
#include "aString.h"

namespace {

enum ExitStatus {
    kExitLaunched = 0,
    kExitItemMissing = 2,
    kExitLaunchFailed = 4,
    kExitFolderUnreadable = 7,
};

const lumora::ProgramInfo kInfo = {
    "LumoraLoader", "usage: LumoraLoader\n       LumoraLoader --help | --version\n",
    "Starts the application Lumora from the Resources folder of this program's\n"
    "bundle (an executable file, or a bundle folder's executable) as a new,\n"
    "independent process, and returns without waiting for it. Other arguments\n"
    "are ignored.\n"
    "\n"
    "  --help      print this help and start nothing\n"
    "  --version   print the version and start nothing\n"
    "\n"
    "Exit status: 0 started; 2 the Resources folder or Lumora in it is missing;\n"
    "4 Lumora was found but could not be started; 7 a folder on the way to\n"
    "Lumora could not be read.\n"};

} // namespace

int main(int argc, char** argv) {
    int answered = lumora::answerHelpOrVersion(argc, argv, kInfo);
    if (answered >= 0)
        return answered;

    aFolderItem* fContainingFolder = NULL;
    aFolderItem* fItem = NULL;
    FSSpec launchspec;
    LaunchParamBlockRec launchparams = {};
    OSErr launchErr;

    // Find the application in the bundle's Resources folder. A folder on the
    // way that cannot be read ends the program with its own status.
    try {
        fContainingFolder = aFolderItem::GetBundleResourcesFolder();
        if (fContainingFolder == NULL)
            return kExitItemMissing;
        fItem = fContainingFolder->getChild(aString("Lumora"));
        delete fContainingFolder;
        fContainingFolder = NULL;
        if (fItem == NULL)
            return kExitItemMissing;
        launchspec = fItem->getAsFSSpec();
        delete fItem;
    } catch (const aException&) {
        delete fContainingFolder;
        delete fItem;
        return kExitFolderUnreadable;
    }

    // Launch it and go on: the application takes its file flags from itself,
    // may start with its minimum memory size, and comes to the front.
    launchparams.launchBlockID = extendedBlock;
    launchparams.launchEPBLength = extendedBlockLen;
    launchparams.launchControlFlags = launchContinue | launchNoFileFlags | launchUseMinimum;
    launchparams.launchAppSpec = &launchspec;
    launchparams.launchAppParameters = NULL;
    launchErr = LaunchApplication(&launchparams);
    return launchErr == noErr ? kExitLaunched : kExitLaunchFailed;
}
