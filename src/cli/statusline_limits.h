#pragma once
// Claude's rate-limit windows from Claude Code's status-line input, kept in
// the exchange folder for the application and the CLI (StatusLineLimits).

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "model/time_util.h"

namespace brimvale::cli {

// Saves the windows of the hook's input, seen at now. Input without both
// windows, or with a value out of range, changes nothing; so does a failed
// write (the status line is printed all the same).
void keepStatusLineLimits(const std::string& home, const nlohmann::json& hook, Time now);
// The same for the input as text; text that is not JSON changes nothing.
void keepStatusLineLimits(const std::string& home, const std::string& hookText, Time now);

}  // namespace brimvale::cli
