#include "fatal.h"

#include <cstdio>
#include <cstdlib>

#include "platform.h"

void fatal(const std::string& message) {
  fprintf(stderr, "%s\n", message.c_str());
  fflush(stderr);
  showError(message);
  std::exit(1);
}
