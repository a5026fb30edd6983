#include "server.h"

#include <cstdio>

void runWindowMode() { fprintf(stderr, "окно ещё не собрано; запусти с --cli official\n"); }
