/*
 * Implements the pieces the reports share. DateRange turns the --since and --until day keys into a
 * half-open span, from the start of the first day up to the midnight after the last, and filters
 * events by it. reportedTools keeps one connection per source, and the text helpers format times,
 * spans and figure cells. FigureTable adds the Tool column only when more than one tool is
 * reported, so columns() and cells() line up only when built with the same toolCount.
 */
#include "cli/report_support.h"

#include <algorithm>

#include <ctime>

#include "model/formatting.h"

namespace brimvale::cli {

const char* const kNoTools = "연결된 AI가 없습니다. (no tool found; use --source KIND)\n";

void Figures::add(const Figures& other) {
  messages += other.messages;
  tokens += other.tokens;
  cost += other.cost;
}

namespace {

// Moves the key's local date forward by one day number and returns the local start of that next
// day, so a day D given as --until is included up to the start of D+1.
Time nextMidnight(const std::string& key) {
  const Time start = *parseDayKey(key);
  return startOfLocalDay(civilFromDays(daysFromCivil(localDate(start)) + 1));
}

}  // namespace

// from_ is the start of the since day, and to_ is the exclusive end after the until day; a bound
// stays empty when its option is absent.
DateRange::DateRange(const CliOptions& options) : since_(options.since), until_(options.until) {
  if (since_) from_ = parseDayKey(*since_);
  if (until_) to_ = nextMidnight(*until_);
}

// A missing bound leaves that side open; from_ is inclusive and to_ exclusive.
bool DateRange::contains(Time t) const { return (!from_ || t >= *from_) && (!to_ || t < *to_); }

std::vector<UsageEvent> DateRange::filter(const std::vector<UsageEvent>& events) const {
  // With no bounds the events come back as they are, with no per-event test.
  if (!from_ && !to_) return events;
  std::vector<UsageEvent> kept;
  for (const auto& e : events)
    if (contains(e.ts)) kept.push_back(e);
  return kept;
}

nlohmann::ordered_json DateRange::json() const {
  nlohmann::ordered_json j;
  j["since"] = since_ ? nlohmann::ordered_json(*since_) : nullptr;
  j["until"] = until_ ? nlohmann::ordered_json(*until_) : nullptr;
  return j;
}

// The first connection of each source wins, in input order; later connections with a source
// already seen are skipped.
std::vector<AIConnection> reportedTools(const UsageData& data) {
  std::vector<AIConnection> tools;
  for (const auto& c : data.connections) {
    bool seen = false;
    for (const auto& t : tools) seen = seen || t.source == c.source;
    if (!seen) tools.push_back(c);
  }
  return tools;
}

std::string toolLabel(const AIConnection& c) { return c.name; }

std::string localMinute(Time t) {
  std::time_t tt = Clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

std::string hoursMinutes(Seconds span) {
  // Negative spans count as zero and seconds are dropped. For example, 4570 minutes is 3 days and
  // 250 minutes, which gives "3d 4h", while 185 minutes gives "3h 05m".
  const int64_t minutes = std::max<int64_t>(0, span.count() / 60);
  char buf[32];
  if (minutes >= 24 * 60) {
    std::snprintf(buf, sizeof buf, "%lldd %lldh", static_cast<long long>(minutes / 1440),
                  static_cast<long long>(minutes % 1440 / 60));
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%lldh %02lldm", static_cast<long long>(minutes / 60),
                static_cast<long long>(minutes % 60));
  return buf;
}

nlohmann::ordered_json figuresJson(const Figures& f) {
  nlohmann::ordered_json j;
  j["messages"] = f.messages;
  j["tokens"] = f.tokens;
  j["cost"] = f.cost;
  return j;
}

nlohmann::ordered_json modelsJson(const std::vector<ModelUsage>& models) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& m : models) {
    nlohmann::ordered_json j;
    j["id"] = m.id;
    j["name"] = m.name;
    j["messages"] = m.messages;
    j["tokens"] = m.tokens;
    j["cost"] = m.cost;
    list.push_back(std::move(j));
  }
  return list;
}

std::vector<std::string> figureCells(const Figures& f) {
  // A negative message count is shown as 0.
  return {std::to_string(std::max<int64_t>(f.messages, 0)), fmtTokens(f.tokens), fmtCost(f.cost)};
}

std::string modelLabel(const ModelUsage& m) {
  return m.name.empty() ? std::string("(unknown)") : m.name;
}

FigureTable::FigureTable(Column first, size_t toolCount)
    : first_(std::move(first)), toolCount_(toolCount) {}

std::vector<Column> FigureTable::columns() const {
  std::vector<Column> columns{first_};
  // The Tool column has dropOrder 0, so it is never dropped, but it may be cut; Messages is the
  // only figure column that can be dropped.
  if (toolCount_ > 1) columns.push_back({"Tool", false, 0, true});
  columns.push_back({"Messages", true, 1});
  columns.push_back({"Tokens", true, 0});
  columns.push_back({"Cost", true, 0});
  return columns;
}

std::vector<std::string> FigureTable::cells(std::string first, const std::string& tool,
                                            const Figures& f) const {
  std::vector<std::string> cells{std::move(first)};
  // This must match the column layout chosen in columns(), or the cells shift under the wrong
  // headers.
  if (toolCount_ > 1) cells.push_back(tool);
  for (auto& c : figureCells(f)) cells.push_back(std::move(c));
  return cells;
}

std::vector<std::string> FigureTable::totalCells(const Figures& total) const {
  // With three tools the tool cell reads "3 tools"; with one tool, cells() leaves it out.
  return cells("Total", std::to_string(toolCount_) + " tools", total);
}

}  // namespace brimvale::cli
