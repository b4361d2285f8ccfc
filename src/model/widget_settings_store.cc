/*
 * Keeps the widget configurations loaded from the home folder. Each change replaces them in
 * memory, writes them through SnapshotIO and then calls the optional change callback.
 */
#include "model/widget_settings_store.h"

#include "model/snapshot_io.h"

namespace brimvale {

WidgetSettingsStore::WidgetSettingsStore(std::string home, std::function<void()> onChange)
    : home_(std::move(home)),
      onChange_(std::move(onChange)),
      configs_(SnapshotIO::loadWidgetConfigs(home_)) {}

bool WidgetSettingsStore::setConfigs(WidgetConfigs configs) {
  configs_ = std::move(configs);
  const bool written = SnapshotIO::saveWidgetConfigs(home_, configs_).ok();
  // The callback runs even when the write failed, so listeners see the new in-memory state while
  // the file still holds the old one.
  if (onChange_) onChange_();
  return written;
}

bool WidgetSettingsStore::set(const WidgetConfig& config, std::string_view kind) {
  WidgetConfigs next = configs_;
  next.set(config, kind);
  return setConfigs(std::move(next));
}

}  // namespace brimvale
