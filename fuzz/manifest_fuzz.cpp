// libFuzzer harness; the property it checks lives in tests/support/testsupport_fuzz.cpp,
// where the corpus replay test shares it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "testsupport_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string broken = fuzzManifest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzzManifest: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
