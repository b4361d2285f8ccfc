#pragma once
// The add-widget dialog: every widget kind at every size it comes in, drawn
// from the current data (demonstration data when there is none), with its
// name and description and a button that places it.

#include <QDialog>
#include <functional>
#include <string>

#include "widget/host_options.h"
#include "widget/usage_provider.h"

namespace brimvale {

class WidgetCard;

class WidgetGallery : public QDialog {
  Q_OBJECT

 public:
  // entryFor: the preview entry of a kind.
  WidgetGallery(std::function<UsageEntry(const std::string& kind)> entryFor,
                QWidget* parent = nullptr);

  // Draws every preview again from fresh entries.
  void reload();
  const std::vector<WidgetCard*>& previews() const { return previews_; }

 signals:
  void addRequested(const brimvale::WidgetRequest& request);

 private:
  std::function<UsageEntry(const std::string& kind)> entryFor_;
  std::vector<WidgetCard*> previews_;
};

}  // namespace brimvale
