#pragma once
// The widgets placed on the desktop, kept in ~/.config/Brimvale/widgets.json:
// kind, size and where each stands. Written atomically, read leniently.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

#include "widget/widget_bundle.h"

namespace brimvale {

struct PlacedWidget {
  std::string kind;
  WidgetFamily family = WidgetFamily::small;
  int x = 0;  // top-left corner in desktop coordinates
  int y = 0;
  std::string screen;  // name of the screen it stood on; may be empty
  bool operator==(const PlacedWidget&) const = default;
};

class WidgetPlacements {
 public:
  // Thousands of places fit in far less.
  static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;

  // Entries that are not objects, name an unknown kind or a size the kind
  // does not come in, or lack a position are skipped; a missing or malformed
  // file gives no widgets, and so does a file above kMaxFileBytes, which is
  // named on standard error and not read.
  static std::vector<PlacedWidget> load(const std::string& home);
  static Result<> save(const std::string& home, const std::vector<PlacedWidget>& widgets);
};

}  // namespace brimvale
