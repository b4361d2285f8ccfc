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
      {"a\xFF" "b", "a" + R + "b"},
      {"\xE2\x82", R},                          // a cut-off sequence is one subpart
      {"\xE2\x82" "A", R + "A"},
      {"\xC0\xAF", R + R},                      // overlong: never a valid lead
      {"\xE0\x80\x80", R + R + R},              // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},              // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},      // above U+10FFFF
      {"\xF0\x9F\x98", R},
      {"\x80\x80", R + R},                      // lone continuation bytes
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
