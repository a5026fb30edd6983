// The program's own platform table on this system; CMake compiles the file
// that matches the machine the program is built for.
#include "platform_ops.h"

const PlatformOps& hostPlatform() { return windowsPlatform(); }
