#pragma once
// What the output goes to: a terminal (colour, its width) or a pipe.

#include <string>
#include <string_view>

namespace brimvale::cli {

struct OutputStyle {
  int width = 80;      // columns a table may use
  bool color = false;  // ANSI colours
};

// Colour only on a terminal, never with --no-color or NO_COLOR set. Tables
// use at most 80 columns, fewer when the terminal (TIOCGWINSZ, else COLUMNS)
// is narrower.
OutputStyle outputStyle(bool noColor);

// Columns a text takes on a terminal (wide East Asian letters count two).
int displayWidth(std::string_view text);
// The text cut to `width` columns, with "…" when something was cut.
std::string truncateTo(std::string_view text, int width);

}  // namespace brimvale::cli
