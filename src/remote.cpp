#include "remote.h"

void loadRemote() {}
