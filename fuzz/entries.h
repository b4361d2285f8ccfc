#pragma once
// The entry points the fuzzers drive, shared with the test that replays every
// input kept under tests/fuzz-regressions/<target>/ in the normal test run.
// Each takes arbitrary bytes, hands them to one parser or reader the way the
// tool's file, database or HTTP answer would reach it, and checks that what
// comes out can be written and read back as an exchange file. A violated
// check aborts, which the fuzzer reports like a crash.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace brimvale::fuzz {

struct Target {
  const char* name;
  void (*run)(const uint8_t* data, size_t size);
  // Where the input lives in a home when it is a whole file of a tool the
  // CLI reads ("" when it is not), for the check that runs the CLI on homes
  // made of damaged seeds.
  const char* homePath;
};

const std::vector<Target>& targets();
const Target* findTarget(std::string_view name);

}  // namespace brimvale::fuzz
