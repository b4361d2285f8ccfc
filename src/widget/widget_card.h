#pragma once
// A widget's face: the view of its kind and size drawn on a rounded card
// (transparent outside its corners) with the padding every widget keeps.

#include <QImage>
#include <QWidget>
#include <optional>
#include <string>

#include "widget/usage_provider.h"
#include "widget/widget_bundle.h"
#include "widget/widget_style.h"

namespace brimvale {

// The view of a kind at a size for an entry; nullptr for an unknown kind.
QWidget* makeWidgetView(const std::string& kind, WidgetFamily family, const UsageEntry& entry,
                        const WidgetStyle& style, QWidget* parent = nullptr);

class WidgetCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kCornerRadius = 20;

  WidgetCard(std::string kind, WidgetFamily family, QWidget* parent = nullptr);

  const std::string& kind() const { return kind_; }
  WidgetFamily family() const { return family_; }
  const std::optional<UsageEntry>& entry() const { return entry_; }
  // Replaces the view with one drawn from entry.
  void setEntry(const UsageEntry& entry);
  // Takes the new size's pixels and draws the current entry again.
  void setFamily(WidgetFamily family);
  QWidget* view() const { return view_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();

  std::string kind_;
  WidgetFamily family_;
  std::optional<UsageEntry> entry_;
  QWidget* view_ = nullptr;
};

// The card of kind at family drawn offscreen at the device pixel ratio, on a
// transparent background. dark: the scheme to draw in; absent follows the
// application palette.
QImage renderWidget(const std::string& kind, WidgetFamily family, const UsageEntry& entry,
                    double devicePixelRatio = 1.0, std::optional<bool> dark = std::nullopt);

}  // namespace brimvale
