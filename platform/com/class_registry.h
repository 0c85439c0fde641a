// Per-user class registry: which library file serves a class identifier.
//
// Windows keeps this under HKEY_CURRENT_USER\Software\Classes\CLSID; here it
// is one small text file, $XDG_CONFIG_HOME/quillet/classes.reg (or
// ~/.config/quillet/classes.reg), one "identifier=library path" per line.
// Identifiers compare without regard to case, as CLSIDs do. Paths are UTF-8
// Linux paths.
#pragma once
#include <string>
#include <string_view>

namespace com {

// The registry file's path (it need not exist yet).
std::string ClassRegistryPath();

// Records (or replaces) the library of a class. False when the file cannot
// be written; the previous contents then stay as they were, and the class is
// registered for this process only.
bool RegisterClassLibrary(std::string_view classId, std::string_view libraryPath);

// Removes a class; true when it is gone afterwards (also when it never was).
bool UnregisterClassLibrary(std::string_view classId);

// The library path recorded for a class, or "" when there is none.
std::string FindClassLibrary(std::string_view classId);

}  // namespace com
