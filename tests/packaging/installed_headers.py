"""The headers lumora-kit-dev installs under include/lumora/, and nothing else:
the API of the foundation classes, of the login item store, and of the
platform calls their headers include or their callers need (the memory calls
that dispose of a memory block's handle and pointer). The kit's own headers
(login items, autostart, launching, Held, alerts, bundles, processes) are not
installed. package_test.py and library_use.py check the installed tree
against this list."""

INSTALLED_HEADERS = sorted([
    # the foundation classes
    "aObject.h", "aString.h", "aInteger.h", "aMemoryBlock.h", "aException.h",
    "aDialogBox.h", "aFolderItem.h",
    # the login item store
    "LoginItemAPI.h",
    # the platform layer
    "PlatformTypes.h", "PlatformObjects.h", "PlatformStrings.h", "PlatformCollections.h",
    "PlatformPreferences.h", "PlatformFiles.h", "PlatformMemory.h",
])
