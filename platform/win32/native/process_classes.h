// The classes registered while this process runs, one list for the program
// and every library it loads (each carries its own copy of the class
// registry code, so only a shared library can hold what they all see).
#pragma once
#include <string>

namespace native {

// Records the library of a class for this process; "" records a removal.
void RememberProcessClass(const std::string& classId, const std::string& libraryPath);

// The library recorded for a class (class identifiers compare without
// regard to case); false when this process recorded nothing for it.
bool FindProcessClass(const std::string& classId, std::string& libraryPath);

}  // namespace native
