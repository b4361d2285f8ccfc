#include "collection/aggregation.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <unordered_map>

#include "model/formatting.h"

namespace brimvale {
namespace {

constexpr auto kBlockLength = std::chrono::seconds(18000);

// Day keys for many events: the local day containing the previous event is
// remembered, so mostly-ordered events cost one comparison each.
class DayKeyCache {
 public:
  const std::string& keyFor(Time t) {
    if (!(valid_ && t >= start_ && t < end_)) {
      CivilDate d = localDate(t);
      key_ = dayKey(t);
      start_ = startOfLocalDay(d);
      end_ = startOfLocalDay(civilFromDays(daysFromCivil(d) + 1));
      // A day whose midnight is skipped by DST starts later than its first
      // instant; fall back to exact lookups there.
      valid_ = start_ <= t && t < end_;
    }
    return key_;
  }

 private:
  bool valid_ = false;
  Time start_{}, end_{};
  std::string key_;
};

void addToModelRows(const UsageEvent& e, std::vector<ModelUsage>& rows,
                    std::unordered_map<std::string, size_t>& index) {
  auto [it, inserted] = index.try_emplace(e.model, rows.size());
  if (inserted) rows.push_back(ModelUsage{e.model, prettyModelName(e.model), 0, 0, 0});
  ModelUsage& m = rows[it->second];
  m.cost += e.cost;
  m.tokens += e.tokens;
  m.messages += 1;
}

void sortByCost(std::vector<ModelUsage>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ModelUsage& a, const ModelUsage& b) { return a.cost > b.cost; });
}

}  // namespace

std::vector<SessionBlock> sessionBlocks(const std::vector<UsageEvent>& events) {
  std::vector<const UsageEvent*> sorted;
  sorted.reserve(events.size());
  for (const auto& e : events) sorted.push_back(&e);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const UsageEvent* a, const UsageEvent* b) { return a->ts < b->ts; });

  std::vector<SessionBlock> blocks;
  for (const UsageEvent* e : sorted) {
    if (!blocks.empty()) {
      SessionBlock& b = blocks.back();
      if (e->ts - b.start < kBlockLength && e->ts - b.last < kBlockLength) {
        b.cost += e->cost;
        b.tokens += e->tokens;
        b.messages += 1;
        b.last = e->ts;
        continue;
      }
    }
    const Time start = truncateToLocalHour(e->ts);
    blocks.push_back(SessionBlock{start, start + kBlockLength, e->ts, e->cost, e->tokens, 1});
  }
  return blocks;
}

bool isCurrentBlock(const SessionBlock& block, Time now) {
  return now < block.start + kBlockLength && now - block.last < kBlockLength;
}

std::map<std::string, std::vector<ModelUsage>> modelsByDay(const std::vector<UsageEvent>& events) {
  std::map<std::string, std::vector<ModelUsage>> rows;
  std::map<std::string, std::unordered_map<std::string, size_t>> index;
  DayKeyCache dayKeys;
  for (const auto& e : events) {
    const std::string& key = dayKeys.keyFor(e.ts);
    addToModelRows(e, rows[key], index[key]);
  }
  for (auto& [key, models] : rows) sortByCost(models);
  return rows;
}

ProviderKind dominantProvider(const std::vector<UsageEvent>& events) {
  if (events.empty()) return ProviderKind::generic;
  std::array<double, kAllProviderKinds.size()> cost{};
  std::array<int64_t, kAllProviderKinds.size()> count{};
  // Events come in runs of one model: detect once per run.
  const UsageEvent* previous = nullptr;
  size_t k = 0;
  for (const auto& e : events) {
    if (!previous || e.model != previous->model || e.provider != previous->provider)
      k = static_cast<size_t>(detectProvider(e.provider, e.model));
    previous = &e;
    cost[k] += std::max(e.cost, 0.0);
    count[k] += 1;
  }
  // Ties go to the kind declared first.
  size_t best = 0;
  for (size_t k = 1; k < cost.size(); ++k)
    if (cost[k] > cost[best]) best = k;
  if (cost[best] > 0) return kAllProviderKinds[best];
  best = 0;
  for (size_t k = 1; k < count.size(); ++k)
    if (count[k] > count[best]) best = k;
  return kAllProviderKinds[best];
}

UsageSnapshot aggregate(const std::vector<UsageEvent>& events, Time now,
                        const AggregationLimits& limits,
                        std::optional<ProviderKind> preferredProvider) {
  UsageSnapshot s;
  s.generatedAt = now;
  const std::string todayKey = dayKey(now);
  const Time weekStart = startOfLocalDay(civilFromDays(daysFromCivil(localDate(now)) - 6));

  std::map<std::string, DayUsage> days;
  std::unordered_map<std::string, size_t> modelIndex;
  DayKeyCache dayKeys;
  // Events come in runs of one day: look each day up once per run.
  std::map<std::string, DayUsage>::iterator day = days.end();
  for (const auto& e : events) {
    s.totalTokens += e.tokens;
    s.totalCost += e.cost;
    const std::string& key = dayKeys.keyFor(e.ts);
    if (day == days.end() || day->first != key) {
      bool inserted;
      std::tie(day, inserted) = days.try_emplace(key);
      if (inserted) day->second.date = key;
    }
    day->second.cost += e.cost;
    day->second.tokens += e.tokens;
    day->second.messages += 1;
    if (key == todayKey) {
      s.todayCost += e.cost;
      s.todayTokens += e.tokens;
    }
    if (e.ts >= weekStart) {
      s.weekCost += e.cost;
      s.weekTokens += e.tokens;
    }
    addToModelRows(e, s.models, modelIndex);
  }
  s.totalMessages = static_cast<int64_t>(events.size());

  std::vector<SessionBlock> blocks = sessionBlocks(events);
  size_t earlierCount = blocks.size();
  if (!blocks.empty()) {
    const SessionBlock& last = blocks.back();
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
    maxCost = i == 0 ? blocks[i].cost : std::max(maxCost, blocks[i].cost);
    maxTokens = i == 0 ? blocks[i].tokens : std::max(maxTokens, blocks[i].tokens);
  }
  s.sessionMaxCost = maxCost;
  s.sessionMaxTokens = maxTokens;

  ProviderKind provider = preferredProvider ? *preferredProvider : dominantProvider(events);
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

  sortByCost(s.models);
  s.days.reserve(days.size());
  for (auto& [key, day] : days) s.days.push_back(std::move(day));
  return s;
}

}  // namespace brimvale
