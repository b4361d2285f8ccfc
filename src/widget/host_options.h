#pragma once
// The command line of brimvale-widgets.
//
//   brimvale-widgets [--home DIR] [--gallery] [--add KIND[:SIZE]]...
//   brimvale-widgets [--home DIR] --restore
//   brimvale-widgets [--home DIR] --render KIND --size SIZE --out FILE.png [--dpr N]
//                    [--scheme light|dark]

#include <optional>
#include <string>
#include <vector>

#include "widget/widget_bundle.h"

namespace brimvale {

struct WidgetRequest {
  std::string kind;
  WidgetFamily family = WidgetFamily::small;
  bool operator==(const WidgetRequest&) const = default;
};

struct HostOptions {
  std::string home;  // empty: the real home
  bool gallery = false;
  // Only the placed widgets: no gallery when none is placed (then the host
  // ends at once). How the application brings the widgets back.
  bool restore = false;
  std::vector<WidgetRequest> adds;

  struct Render {
    WidgetRequest widget;
    std::string out;
    double dpr = 1;
    std::optional<bool> dark;  // absent: the desktop's scheme
  };
  std::optional<Render> render;

  bool help = false;
};

struct ParsedOptions {
  std::optional<HostOptions> options;
  std::string error;  // set when options is absent
};

// A kind with an optional size ("summary", "summary:medium"). Without a size
// the first size the kind comes in. An error names what is supported.
std::optional<WidgetRequest> parseWidgetRequest(const std::string& text, std::string* error);
// The kind at a size, or an error naming the sizes the kind comes in.
std::optional<WidgetRequest> checkWidgetRequest(const std::string& kind, const std::string& size,
                                                std::string* error);

ParsedOptions parseHostOptions(const std::vector<std::string>& args);
std::string hostUsage();

}  // namespace brimvale
