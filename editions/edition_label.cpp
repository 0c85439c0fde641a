#include "edition.h"

// Declared in program_start.h; each program links the library of its edition.
const char* ProgramEditionLabel() { return edition::BuildLabel(); }
