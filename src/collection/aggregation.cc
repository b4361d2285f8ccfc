#include "collection/aggregation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>

#include "model/formatting.h"

namespace brimvale {
namespace {

constexpr auto kBlockLength = std::chrono::seconds(18000);

// Sums of record values hold at the limits instead of wrapping (tokens) or
// becoming infinite (costs, which would be written as null).
void addTo(int64_t& sum, int64_t value) {
  if (__builtin_add_overflow(sum, value, &sum))
    sum = value > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}
void addTo(double& sum, double value) {
  double r = sum + value;
  if (std::isfinite(r)) {
    sum = r;
  } else if (std::isfinite(value)) {
    sum = r > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
  }  // a value that is no number at all is left out
}

// Day keys for many events: the local day containing the previous event is
// remembered, so mostly-ordered events cost one comparison each.
class DayKeyCache {
 public:
  const std::string& keyFor(Time t) {
    if (!(valid_ && t >= start_ && t < end_)) {
      CivilDate d = localDate(t);
      key_ = dayKey(t);
      number_ = daysFromCivil(d);
      start_ = startOfLocalDay(d);
      end_ = startOfLocalDay(civilFromDays(daysFromCivil(d) + 1));
      // A day whose midnight is skipped by DST starts later than its first
      // instant; fall back to exact lookups there.
      valid_ = start_ <= t && t < end_;
    }
    return key_;
  }
  // The day number of the last key asked for.
  int64_t number() const { return number_; }

 private:
  bool valid_ = false;
  Time start_{}, end_{};
  std::string key_;
  int64_t number_ = 0;
};

// The events of one or more lists, in reading order, without copying them.
using EventRefs = std::vector<const UsageEvent*>;

EventRefs refsOf(const std::vector<const std::vector<UsageEvent>*>& lists) {
  size_t size = 0;
  for (const auto* list : lists) size += list->size();
  EventRefs refs;
  refs.reserve(size);
  for (const auto* list : lists)
    for (const auto& e : *list) refs.push_back(&e);
  return refs;
}
EventRefs refsOf(const std::vector<UsageEvent>& events) { return refsOf({&events}); }

// Model rows in order of first appearance. Events come in runs of one
// model: the row of the previous event is tried first.
class ModelRows {
 public:
  void add(const UsageEvent& e) {
    if (!last_ || e.model != *last_) {
      auto [it, inserted] = index_.try_emplace(e.model, rows_.size());
      if (inserted) rows_.push_back(ModelUsage{e.model, prettyModelName(e.model), 0, 0, 0});
      lastRow_ = it->second;
      last_ = &it->first;
    }
    ModelUsage& m = rows_[lastRow_];
    addTo(m.cost, e.cost);
    addTo(m.tokens, e.tokens);
    m.messages += 1;
  }
  // The rows, highest cost first (equal costs in order of appearance).
  std::vector<ModelUsage> byCost() && {
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const ModelUsage& a, const ModelUsage& b) { return a.cost > b.cost; });
    return std::move(rows_);
  }

 private:
  std::vector<ModelUsage> rows_;
  std::unordered_map<std::string, size_t> index_;
  const std::string* last_ = nullptr;
  size_t lastRow_ = 0;
};

// The provider kind of each event. Detecting it means lowering and searching
// both texts; events come in runs of one model, and a list holds a handful
// of distinct provider/model pairs, so each pair is detected once.
class KindCache {
 public:
  size_t of(const UsageEvent& e) {
    if (previous_ && sameTexts(e, *previous_)) return kind_;
    previous_ = &e;
    for (const auto& [seen, kind] : seen_)
      if (sameTexts(e, *seen)) return kind_ = kind;
    kind_ = static_cast<size_t>(detectProvider(e.provider, e.model));
    if (seen_.size() < kMaxPairs) seen_.emplace_back(&e, kind_);
    return kind_;
  }

 private:
  static constexpr size_t kMaxPairs = 64;
  static bool sameTexts(const UsageEvent& a, const UsageEvent& b) {
    return a.model == b.model && a.provider == b.provider;
  }
  const UsageEvent* previous_ = nullptr;
  size_t kind_ = 0;
  std::vector<std::pair<const UsageEvent*, size_t>> seen_;
};

// Cost (negative costs count as none) and events per provider kind.
struct KindSums {
  std::array<double, kAllProviderKinds.size()> cost{};
  std::array<int64_t, kAllProviderKinds.size()> count{};
  KindCache kinds;

  void add(const UsageEvent& e) {
    const size_t k = kinds.of(e);
    addTo(cost[k], std::max(e.cost, 0.0));
    count[k] += 1;
  }
  // The kind with the most cost, else with the most events; ties go to the
  // kind declared first.
  ProviderKind dominant() const {
    size_t best = 0;
    for (size_t k = 1; k < cost.size(); ++k)
      if (cost[k] > cost[best]) best = k;
    if (cost[best] > 0) return kAllProviderKinds[best];
    best = 0;
    for (size_t k = 1; k < count.size(); ++k)
      if (count[k] > count[best]) best = k;
    return kAllProviderKinds[best];
  }
};

// Sorts a list that mostly consists of ascending runs (a reader's events
// come file by file, each file in time order) by merging neighbouring runs,
// which costs n log(runs) instead of n log(n).
template <typename T>
void sortRuns(std::vector<T>& items) {
  std::vector<size_t> starts{0};
  for (size_t i = 1; i < items.size(); ++i)
    if (items[i] < items[i - 1]) starts.push_back(i);
  if (starts.size() == 1) return;
  if (starts.size() > items.size() / 8) {  // no runs to speak of
    std::sort(items.begin(), items.end());
    return;
  }
  starts.push_back(items.size());
  std::vector<T> other(items.size());
  while (starts.size() > 2) {
    std::vector<size_t> merged{0};
    for (size_t r = 0; r + 1 < starts.size(); r += 2) {
      const size_t a = starts[r], b = starts[r + 1];
      const size_t c = r + 2 < starts.size() ? starts[r + 2] : b;
      std::merge(items.begin() + a, items.begin() + b, items.begin() + b, items.begin() + c,
                 other.begin() + a);
      merged.push_back(c);
    }
    if (merged.back() != items.size()) merged.push_back(items.size());
    items.swap(other);
    starts = std::move(merged);
  }
}

std::vector<SessionBlock> blocksOf(const EventRefs& events) {
  // By time, equal times in reading order. The keys carry what a block adds
  // up, so the sorted walk reads one contiguous array.
  struct Key {
    Time::rep ts;
    size_t at;
    double cost;
    int64_t tokens;
    bool operator<(const Key& o) const { return ts < o.ts || (ts == o.ts && at < o.at); }
  };
  std::vector<Key> keys(events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    const UsageEvent& e = *events[i];
    keys[i] = {e.ts.time_since_epoch().count(), i, e.cost, e.tokens};
  }
  sortRuns(keys);

  std::vector<SessionBlock> blocks;
  for (const Key& key : keys) {
    const Time ts{Time::duration(key.ts)};
    if (!blocks.empty()) {
      SessionBlock& b = blocks.back();
      if (ts - b.start < kBlockLength && ts - b.last < kBlockLength) {
        addTo(b.cost, key.cost);
        addTo(b.tokens, key.tokens);
        b.messages += 1;
        b.last = ts;
        continue;
      }
    }
    const Time start = truncateToLocalHour(ts);
    blocks.push_back(SessionBlock{start, start + kBlockLength, ts, key.cost, key.tokens, 1});
  }
  return blocks;
}

UsageTally tallyOf(const EventRefs& events) {
  UsageTally t;
  std::map<std::string, std::pair<DayUsage, int64_t>> days;  // key -> day, its number
  ModelRows models;
  KindSums kinds;
  DayKeyCache dayKeys;
  // Events come in runs of one day: look each day up once per run.
  auto day = days.end();
  for (const UsageEvent* e : events) {
    addTo(t.totalTokens, e->tokens);
    addTo(t.totalCost, e->cost);
    const std::string& key = dayKeys.keyFor(e->ts);
    if (day == days.end() || day->first != key) {
      bool inserted;
      std::tie(day, inserted) = days.try_emplace(key);
      if (inserted) day->second = {DayUsage{key, 0, 0, 0}, dayKeys.number()};
    }
    DayUsage& d = day->second.first;
    addTo(d.cost, e->cost);
    addTo(d.tokens, e->tokens);
    d.messages += 1;
    models.add(*e);
    kinds.add(*e);
  }
  t.totalMessages = static_cast<int64_t>(events.size());
  t.models = std::move(models).byCost();
  t.days.reserve(days.size());
  t.dayNumbers.reserve(days.size());
  for (auto& [key, entry] : days) {
    t.days.push_back(std::move(entry.first));
    t.dayNumbers.push_back(entry.second);
  }
  t.blocks = blocksOf(events);
  t.dominant = events.empty() ? ProviderKind::generic : kinds.dominant();
  return t;
}

}  // namespace

std::vector<SessionBlock> sessionBlocks(const std::vector<UsageEvent>& events) {
  return blocksOf(refsOf(events));
}

bool isCurrentBlock(const SessionBlock& block, Time now) {
  return now < block.start + kBlockLength && now - block.last < kBlockLength;
}

std::map<std::string, std::vector<ModelUsage>> modelsByDay(const std::vector<UsageEvent>& events) {
  std::map<std::string, ModelRows> rows;
  DayKeyCache dayKeys;
  for (const auto& e : events) rows[dayKeys.keyFor(e.ts)].add(e);
  std::map<std::string, std::vector<ModelUsage>> byDay;
  for (auto& [key, models] : rows) byDay[key] = std::move(models).byCost();
  return byDay;
}

ProviderKind dominantProvider(const std::vector<UsageEvent>& events) {
  if (events.empty()) return ProviderKind::generic;
  KindSums kinds;
  for (const auto& e : events) kinds.add(e);
  return kinds.dominant();
}

UsageTally tally(const std::vector<UsageEvent>& events) { return tallyOf(refsOf(events)); }

UsageTally tally(const std::vector<const std::vector<UsageEvent>*>& lists) {
  return tallyOf(refsOf(lists));
}

UsageSnapshot snapshotAt(const UsageTally& t, Time now, const AggregationLimits& limits,
                         std::optional<ProviderKind> preferredProvider) {
  UsageSnapshot s;
  s.generatedAt = now;
  s.totalCost = t.totalCost;
  s.totalTokens = t.totalTokens;
  s.totalMessages = t.totalMessages;
  s.models = t.models;
  s.days = t.days;

  // Today and the week (today and the six local days before it).
  const int64_t today = daysFromCivil(localDate(now));
  for (size_t i = 0; i < t.days.size(); ++i) {
    const DayUsage& d = t.days[i];
    if (t.dayNumbers[i] == today) {
      s.todayCost = d.cost;
      s.todayTokens = d.tokens;
    }
    if (t.dayNumbers[i] >= today - 6) {
      addTo(s.weekCost, d.cost);
      addTo(s.weekTokens, d.tokens);
    }
  }

  size_t earlierCount = t.blocks.size();
  if (!t.blocks.empty()) {
    const SessionBlock& last = t.blocks.back();
    if (isCurrentBlock(last, now)) {
      s.sessionStart = last.start;
      s.sessionEnd = last.start + kBlockLength;
      s.sessionCost = last.cost;
      s.sessionTokens = last.tokens;
      earlierCount -= 1;
    }
  }
  double maxCost = 0;
  int64_t maxTokens = 0;
  for (size_t i = 0; i < earlierCount; ++i) {
    maxCost = i == 0 ? t.blocks[i].cost : std::max(maxCost, t.blocks[i].cost);
    maxTokens = i == 0 ? t.blocks[i].tokens : std::max(maxTokens, t.blocks[i].tokens);
  }
  s.sessionMaxCost = maxCost;
  s.sessionMaxTokens = maxTokens;

  ProviderKind provider = preferredProvider ? *preferredProvider : t.dominant;
  s.provider = std::string(rawValue(provider));
  const std::vector<LimitWindow>* windows = nullptr;
  switch (provider) {
    case ProviderKind::claude: windows = &limits.claude; break;
    case ProviderKind::gpt: windows = &limits.gpt; break;
    case ProviderKind::grok: windows = &limits.grok; break;
    case ProviderKind::cursor: windows = &limits.cursor; break;
    case ProviderKind::gemini:
    case ProviderKind::generic: break;
  }
  if (windows && !windows->empty()) s.limits = *windows;
  return s;
}

UsageSnapshot aggregate(const std::vector<UsageEvent>& events, Time now,
                        const AggregationLimits& limits,
                        std::optional<ProviderKind> preferredProvider) {
  return snapshotAt(tally(events), now, limits, preferredProvider);
}

}  // namespace brimvale
