#pragma once
// The four desktop widgets: kind, Korean name and description, and the sizes
// each one comes in, in the order the gallery lists them.

#include <QSize>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale {

enum class WidgetFamily { small, medium, large };

std::string_view rawValue(WidgetFamily family);
std::optional<WidgetFamily> widgetFamilyFromRaw(std::string_view raw);
// The window size in device-independent pixels.
QSize widgetPixelSize(WidgetFamily family);
// Padding between the card's edge and its content.
inline constexpr int kWidgetPadding = 13;

struct WidgetDeclaration {
  std::string kind;  // "contribution", "summary", "models", "session"
  std::string displayName;
  std::string description;
  std::vector<WidgetFamily> families;

  bool supports(WidgetFamily family) const;
};

// In bundle order: contribution, summary, models, session.
const std::vector<WidgetDeclaration>& widgetBundle();
const WidgetDeclaration* findWidget(std::string_view kind);

}  // namespace brimvale
