/*
 * Checks that parseHostOptions turns a command-line list into HostOptions, or into no options plus
 * an error message. --add may be repeated and takes its value either after a space or after "=",
 * as a kind with an optional ":size". --render needs --size and --out, takes an integer --dpr, and
 * leaves dark off unless asked. Each refused argument list must produce an error naming what was
 * wrong.
 */
#include "widget/host_options.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

TEST(HostOptions, AddTakesAKindAndAnOptionalSize) {
  // The forms are mixed on purpose: a separate value, an "=" value, and a kind with no size, which
  // comes back as small.
  auto parsed = parseHostOptions({"--add", "summary", "--add=contribution:large", "--add",
                                  "session:small", "--home", "/tmp/x"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->adds, (std::vector<WidgetRequest>{{"summary", WidgetFamily::small},
                                                              {"contribution", WidgetFamily::large},
                                                              {"session", WidgetFamily::small}}));
  EXPECT_EQ(parsed.options->home, "/tmp/x");
  // Without --render the render part stays empty, so the host runs widgets instead of writing an
  // image.
  EXPECT_FALSE(parsed.options->render);
}

TEST(HostOptions, RenderNeedsASupportedSizeAndAnOutput) {
  auto parsed =
      parseHostOptions({"--render", "models", "--size", "medium", "--out", "m.png", "--dpr", "2"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->render->widget, (WidgetRequest{"models", WidgetFamily::medium}));
  EXPECT_EQ(parsed.options->render->out, "m.png");
  EXPECT_EQ(parsed.options->render->dpr, 2);
  EXPECT_FALSE(parsed.options->render->dark);

  // Each failure is matched by a substring that the error must contain: the sizes the kind
  // supports, the known kinds, or the missing or malformed flag.
  struct Case {
    std::vector<std::string> args;
    // For an unsupported size the message lists the sizes that kind comes in, for example "small,
    // medium" for a summary asked to be large.
    const char* errorMentions;
  } failures[] = {
      {{"--render", "summary", "--size", "large", "--out", "x.png"}, "small, medium"},
      {{"--render", "session", "--size", "medium", "--out", "x.png"}, "it comes in: small"},
      {{"--render", "clock", "--size", "small", "--out", "x.png"}, "contribution, summary"},
      {{"--add", "contribution:small"}, "medium, large"},
      {{"--render", "summary", "--out", "x.png"}, "--size"},
      {{"--render", "summary", "--size", "small"}, "--out"},
      {{"--render", "summary", "--size", "small", "--out", "x.png", "--dpr", "0"}, "--dpr"},
      {{"--render", "summary", "--size", "small", "--out", "x.png", "--dpr", "2x"}, "--dpr"},
      {{"--render", "summary", "--size", "small", "--out", "x.png", "--scheme", "blue"}, "light"},
      {{"--size", "small"}, "go with --render"},
      {{"--home"}, "needs a value"},
      {{"--frobnicate"}, "unknown argument"},
  };
  for (const Case& c : failures) {
    auto result = parseHostOptions(c.args);
    // A failed parse must leave options empty as well as filling error, so callers can test
    // options alone.
    EXPECT_FALSE(result.options) << c.errorMentions;
    EXPECT_NE(result.error.find(c.errorMentions), std::string::npos) << result.error;
  }
}

}  // namespace
}  // namespace brimvale
