#include "platform/utf8_text.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

TEST(UTF8Text, EachIllFormedSubpartBecomesOneReplacementCharacter) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\xE2\x82", R},  // a cut-off sequence is one subpart
      {"\xE2\x82"
       "A",
       R + "A"},
      {"\xC0\xAF", R + R},                  // overlong: never a valid lead
      {"\xE0\x80\x80", R + R + R},          // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},          // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xF0\x9F\x98", R},
      {"\x80\x80", R + R},  // lone continuation bytes
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replaceInvalidUTF8(c.in), c.out) << c.in;
    EXPECT_EQ(isValidUTF8(c.in), c.in == c.out) << c.in;
    EXPECT_TRUE(isValidUTF8(replaceInvalidUTF8(c.in)));
  }
}

}  // namespace
}  // namespace brimvale

namespace brimvale {
namespace {

// What may reach a terminal or a window title from records: no control,
// separator or reordering character survives, everything else does.
TEST(UTF8Text, DisplaySafeTextKeepsNoControlOrReorderingCharacter) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Opus 4.8", "Opus 4.8"},
      {"클로드 \xF0\x9F\x98\x80 caf\xC3\xA9", "클로드 \xF0\x9F\x98\x80 caf\xC3\xA9"},
      {"a\x1b[31mred\x1b[0m", "a[31mred[0m"},      // ESC: C0
      {"line\nbreak\r\ttab\x07", "linebreaktab"},  // C0
      {std::string("nul\0byte", 8), "nulbyte"},
      {"del\x7f", "del"},
      {"csi\xC2\x9B"
       "31m",
       "csi31m"},  // U+009B, the C1 CSI
      {"osc\xC2\x9D"
       "0;title\xC2\x9C",
       "osc0;title"},            // U+009D … U+009C
      {"\xC2\x85next", "next"},  // U+0085 NEL
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       "abc"},  // U+2028, U+2029
      {"\xE2\x80\xAE"
       "evil.txt",
       "evil.txt"},                                              // U+202E RLO
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", ""},  // LRE RLE PDF LRO
      {"\xE2\x81\xA6"
       "x\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
       "x"},  // LRI RLI FSI PDI
      {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C"
       "m",
       "m"},  // LRM RLM ALM
      {"\xE2\x80\x8B"
       "zw",
       "\xE2\x80\x8B"
       "zw"},                            // U+200B is no control
      {"bad\xFF", "bad" + R},            // ill-formed: replaced, kept
      {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},  // U+00A0 is printable
  };
  for (const Case& c : cases) EXPECT_EQ(displaySafe(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace brimvale
