#include "edition.h"

// Declared in core/startup.h; each program links the library of its edition.
const char* ProgramEditionLabel() { return edition::BuildLabel(); }
