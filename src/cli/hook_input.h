#pragma once
// What Claude Code's status-line hook writes on standard input: one JSON
// object. The hook may keep its end of the pipe open, write slowly or write
// nothing, and the status line runs on every prompt, so the input is read
// with deadlines and whatever has come by then is used.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brimvale::cli {

struct HookDeadlines {
  // Nothing at all within this: there is no input (an idle pipe).
  std::chrono::milliseconds firstByte{100};
  // From the first byte to the end: the rest of one small JSON object.
  std::chrono::milliseconds afterFirstByte{200};
  std::size_t maxBytes = std::size_t{1} << 20;
};

// The bytes that arrive on fd before the end of input, a complete JSON
// object, maxBytes or the deadlines, whichever comes first. A terminal is
// not read.
std::string readHookInput(int fd, const HookDeadlines& deadlines = {});

struct HookInput {
  nlohmann::json json;    // the object, or null when the input was none
  std::string modelName;  // "model"."display_name", safe for a terminal; may be empty
};

// Never fails: anything but a JSON object gives an empty input.
HookInput parseHookInput(std::string_view text);

}  // namespace brimvale::cli
