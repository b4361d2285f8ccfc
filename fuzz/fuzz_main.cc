// brimvale-fuzz: one libFuzzer program for every entry point of entries.h.
// BRIMVALE_FUZZ_TARGET names the entry to drive; BRIMVALE_FUZZ_TARGET=list
// prints the names and exits. scripts/fuzz runs them all.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "entries.h"

namespace {
const brimvale::fuzz::Target* target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* name = std::getenv("BRIMVALE_FUZZ_TARGET");
  if (name && std::strcmp(name, "list") == 0) {
    for (const auto& t : brimvale::fuzz::targets()) std::printf("%s\n", t.name);
    std::exit(0);
  }
  target = name ? brimvale::fuzz::findTarget(name) : nullptr;
  if (!target) {
    std::fprintf(stderr, "brimvale-fuzz: set BRIMVALE_FUZZ_TARGET to one of:");
    for (const auto& t : brimvale::fuzz::targets()) std::fprintf(stderr, " %s", t.name);
    std::fprintf(stderr, "\n");
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  target->run(data, size);
  return 0;
}
