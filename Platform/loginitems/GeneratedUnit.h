// Internal to the platform layer: the pure parts of the state of a unit that
// systemd's autostart generator made (PlatformSystemdUnit.h): the unit's
// name, the properties `systemctl --user show` printed, and their words. Pure
// functions: they may be called from several threads.
#ifndef LUMORA_PLATFORM_GENERATED_UNIT_H
#define LUMORA_PLATFORM_GENERATED_UNIT_H

#include "PlatformSystemdUnit.h"

#include <map>
#include <string>

namespace platform {
namespace systemd {

// The unit name systemd's autostart generator gives the entry `name` (its
// file name without .desktop): app-<name escaped>@autostart.service, "/" as
// "-", and every byte but letters, digits, ':', '_' and a '.' that does not
// lead as \xNN.
std::string generatedUnitName(const std::string& name);

// The unit name of the autostart entry at `entryFile` (a path or a file
// name): generatedUnitName of its file name without ".desktop".
std::string generatedUnitOfEntry(const std::string& entryFile);

// The KEY=value lines of `output`, each value cut to printable ASCII other
// than the backslash (it is shown as it is).
std::map<std::string, std::string> propertiesOf(const std::string& output);

// The state of `unit` in words from its properties: "UNIT: ACTIVE (SUB[,
// RESULT][, exit status N | killed by signal N])"; empty, with `why`, when
// the unit is not loaded.
std::string unitStateWords(const std::string& unit, std::map<std::string, std::string> property,
                           std::string* why);

} // namespace systemd
} // namespace platform

#endif
