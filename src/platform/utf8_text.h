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

// Text from records, settings or another program, made safe to put on a
// terminal or into a window title: ill-formed UTF-8 replaced as above, then
// control characters (C0, DEL, C1), the line and paragraph separators
// U+2028/U+2029 and the bidirectional marks, embeddings, overrides and
// isolates (U+061C, U+200E/F, U+202A–U+202E, U+2066–U+2069) removed. A
// terminal would act on the first (escape sequences, line breaks); the others
// make a line read differently from what it holds.
std::string displaySafe(std::string_view text);

}  // namespace brimvale
