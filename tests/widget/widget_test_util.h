#pragma once
// Building widget views offscreen and reading what they show.

#include <gtest/gtest.h>
#include <QLabel>
#include <QLayout>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "model/snapshot_io.h"
#include "widget/widget_card.h"

namespace brimvale::test {

// A laid-out card of kind at family showing entry, in the light scheme.
inline std::unique_ptr<WidgetCard> cardFor(const std::string& kind, WidgetFamily family,
                                           const UsageEntry& entry) {
  auto card = std::make_unique<WidgetCard>(kind, family);
  card->setPalette(WidgetStyle::palette(false));
  card->setEntry(entry);
  card->setAttribute(Qt::WA_DontShowOnScreen);
  card->show();
  card->layout()->activate();
  return card;
}

// Every text the widget shows, in tree order.
inline std::vector<std::string> textsOf(const QWidget* root) {
  std::vector<std::string> texts;
  for (const QLabel* label : root->findChildren<QLabel*>())
    texts.push_back(label->text().toStdString());
  return texts;
}

inline bool shows(const QWidget* root, const std::string& text) {
  for (const auto& t : textsOf(root))
    if (t == text) return true;
  return false;
}

// A snapshot with figures in every field the widgets show.
inline UsageSnapshot sampleSnapshot(Time now) {
  UsageSnapshot s = UsageSnapshot::placeholder(now);
  s.totalMessages = 42;
  return s;
}

inline void writePayload(const std::string& home, const UsageSnapshot& combined,
                         const std::map<std::string, UsageSnapshot>& sources = {},
                         const std::map<std::string, std::string>& names = {}) {
  WidgetPayload payload;
  payload.combined = combined;
  payload.sources = sources;
  payload.names = names;
  const Result<> saved = SnapshotIO::savePayload(home, payload);
  EXPECT_TRUE(saved) << (saved ? std::string() : saved.error().description);
}

}  // namespace brimvale::test
