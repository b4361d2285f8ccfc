/*
 * Turns the exchange files under one home into UsageEntry values for one widget kind. currentEntry
 * reads that kind's settings and the payload, and falls back to the single snapshot file. snapshot
 * and timeline build on currentEntry. placeholder returns demonstration data without touching the
 * disk.
 */
#include "widget/usage_provider.h"

#include <cstdio>

#include "model/snapshot_io.h"
#include "platform/capped_file.h"
#include "platform/utf8_text.h"

namespace brimvale {

UsageEntry UsageProvider::placeholder(Time now) const {
  return UsageEntry{now, UsageSnapshot::placeholder(now), UnitKind::cost, std::nullopt, true};
}

UsageEntry UsageProvider::snapshot(Time now, bool previewContext) const {
  UsageEntry entry = currentEntry(now);
  if (previewContext && !entry.snapshot)
    return UsageEntry{now, UsageSnapshot::placeholder(now), UnitKind::cost, std::nullopt, false};
  return entry;
}

UsageTimeline UsageProvider::timeline(Time now) const {
  // For example, a call at 12:00 gives one entry and a reloadAfter of 12:15, since the interval is
  // 900 s.
  return UsageTimeline{{currentEntry(now)}, now + kReloadInterval};
}

UsageEntry UsageProvider::currentEntry(Time now) const {
  const WidgetConfig config = SnapshotIO::loadWidgetConfigs(home_).config(kind_);
  std::optional<UsageSnapshot> snapshot;
  std::optional<std::string> sourceName;
  if (auto payload = SnapshotIO::readPayload(home_)) {
    snapshot = payload->snapshot(config);
    sourceName = payload->name(config);
  } else if (isFileProblem(payload.error(), FileProblem::tooLarge)) {
    std::fprintf(stderr, "brimvale-widgets: %s\n",
                 displaySafe(payload.error().description).c_str());
  }
  // A payload without the chosen snapshot (no combined one yet) or no payload
  // at all: the single snapshot file is the last resort.
  if (!snapshot) snapshot = SnapshotIO::load(home_);
  // sourceName stays absent when the payload could not be read, even if the fallback file supplied
  // a snapshot.
  return UsageEntry{now, std::move(snapshot), config.unitKind(), std::move(sourceName), false};
}

}  // namespace brimvale
