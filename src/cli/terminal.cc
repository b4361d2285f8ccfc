/*
 * Decides the output's width and colour, and measures and cuts UTF-8 text by terminal columns with
 * utf8proc, so tables and the status line align even with wide or zero-width characters.
 */
#include "cli/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <utf8proc.h>

namespace brimvale::cli {
namespace {

constexpr int kMaxWidth = 80;

int terminalColumns() {
  winsize size{};
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    char* end = nullptr;
    long n = std::strtol(columns, &end, 10);
    if (end != columns && *end == '\0' && n > 0) return static_cast<int>(std::min(n, 10000L));
  }
  return kMaxWidth;
}

}  // namespace

OutputStyle outputStyle(bool noColor) {
  OutputStyle style;
  // A 200-column terminal still gets 80 and a 10-column one gets 20.
  style.width = std::clamp(terminalColumns(), 20, kMaxWidth);
  const char* noColorEnv = std::getenv("NO_COLOR");
  // NO_COLOR set to an empty value does not turn colour off.
  style.color = !noColor && isatty(STDOUT_FILENO) && !(noColorEnv && *noColorEnv);
  return style;
}

int displayWidth(std::string_view text) {
  int width = 0;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {  // a stray byte takes one column
      n = 1;
      cp = '?';
    }
    // Negative widths count as zero, so zero-width marks add nothing.
    width += std::max(0, utf8proc_charwidth(cp));
    p += n;
    left -= n;
  }
  return width;
}

std::string truncateTo(std::string_view text, int width) {
  if (displayWidth(text) <= width) return std::string(text);
  if (width <= 0) return {};
  std::string out;
  int used = 0;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) n = 1, cp = '?';
    int w = std::max(0, utf8proc_charwidth(cp));
    // One column is kept for the ellipsis, so a width of 5 keeps 4 columns of text. A wide letter
    // that would overrun stops the copy. A stray byte is copied as it is and counted as one
    // column.
    if (used + w > width - 1) break;
    out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    used += w;
    p += n;
    left -= n;
  }
  return out + "\u2026";
}

}  // namespace brimvale::cli
