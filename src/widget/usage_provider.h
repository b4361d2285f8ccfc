#pragma once
// The one source of widget data: each widget's provider reads the widget
// settings and the payload from the exchange folder and turns them into an
// entry for its view. It never reads the tools' records and never writes.

#include <optional>
#include <string>
#include <vector>

#include "model/kinds.h"
#include "model/time_util.h"
#include "model/usage_snapshot.h"

namespace brimvale {

// One timeline entry: what a widget shows and when it was made.
struct UsageEntry {
  Time date{};
  std::optional<UsageSnapshot> snapshot;  // absent when nothing could be read
  UnitKind unit = UnitKind::cost;
  std::optional<std::string> sourceName;  // absent for the combined view
  bool isPlaceholder = false;
};

struct UsageTimeline {
  std::vector<UsageEntry> entries;
  Time reloadAfter{};  // ask again no later than this
};

class UsageProvider {
 public:
  // How long an entry stands before the provider asks to be called again.
  static constexpr Seconds kReloadInterval{900};

  // kind: "contribution", "summary", "models" or "session"; home: the real
  // home whose exchange folder is read.
  UsageProvider(std::string kind, std::string home)
      : kind_(std::move(kind)), home_(std::move(home)) {}

  const std::string& kind() const { return kind_; }

  // At once, without reading files: demonstration data.
  UsageEntry placeholder(Time now) const;
  // previewContext: the gallery, where missing data is replaced by the
  // demonstration data so the picture says what the widget would show.
  UsageEntry snapshot(Time now, bool previewContext) const;
  // One entry, and the reload 900 s after it.
  UsageTimeline timeline(Time now) const;
  // The entry built from the exchange files.
  UsageEntry currentEntry(Time now) const;

 private:
  std::string kind_;
  std::string home_;
};

}  // namespace brimvale
