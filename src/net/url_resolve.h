#pragma once
// Web addresses as a browser reads them: a reference resolved against the
// address of the document that holds it.

#include <optional>
#include <string>

namespace brimvale {

// The absolute http(s) address that reference names relative to base (itself
// absolute), or nothing when the two do not form one.
std::optional<std::string> resolveURL(const std::string& base, const std::string& reference);

// reference as an absolute http(s) address, or nothing when it is not one.
std::optional<std::string> absoluteURL(const std::string& reference);

}  // namespace brimvale
