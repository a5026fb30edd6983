// The command-line mode's console on Linux and macOS: the terminal's outputs
// are the program's from the start, in UTF-8.
#include "console.h"

void useParentConsole() {}
