#pragma once
// Text that came from another program's files or databases is not always
// valid UTF-8, while everything this system writes (JSON exchange files,
// reports) must be. Invalid sequences are replaced, never refused, so the
// record carrying them still counts.

#include <string>
#include <string_view>

namespace brimvale {

// True when text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUTF8(std::string_view text);

// text with every ill-formed sequence replaced by U+FFFD, one replacement per
// maximal ill-formed subpart (the Unicode recommendation, also what browsers
// do): "a\xFFb" becomes "a\uFFFDb", a truncated three-byte sequence one U+FFFD.
std::string replaceInvalidUTF8(std::string_view text);

}  // namespace brimvale
