/*
 * Standard error is flushed first, so the text precedes the alert.
 */
#include "fatal.h"

#include <cstdio>
#include <cstdlib>

#include "host.h"

void fatal(const std::string& message) {
  fprintf(stderr, "%s\n", message.c_str());
  fflush(stderr);
  host().showError(message);
  std::exit(1);
}
