/*
 * Builds the doctor report. diagnose reads the saved connections and picks which tools to read,
 * then reads them through collectUsage as the reports do. It builds one ToolDiagnosis per returned
 * connection from the file census, the counted events, the price table, the record folders and the
 * limit sources, and finally stats three exchange files. renderDiagnosis and diagnosisJson turn
 * the same Diagnosis into text or JSON, and runDoctor prints one of them. The token helpers only
 * test whether a login or key is present.
 */
#include "cli/doctor.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "cli/report_support.h"
#include "cli/usage_data.h"
#include "collection/cost_estimation.h"
#include "collection/readers/record_support.h"
#include "collection/usage_store.h"
#include "connections/connection_store.h"
#include "limits/account_token_store.h"
#include "limits/cursor_usage_probe.h"
#include "limits/grok_usage_probe.h"
#include "limits/rate_limit_probe.h"
#include "model/formatting.h"
#include "platform/paths.h"
#include "platform/sqlite_copy.h"
#include "platform/user_defaults.h"

namespace brimvale::cli {
namespace {

using ojson = nlohmann::ordered_json;

// Shared by the text and the JSON output, so both say the same words.
constexpr const char* kNotYetArchive = "not yet (Brimvale keeps no archive of its own yet)";
constexpr const char* kNotYetMachines = "not yet (only this machine's records are read)";

// Whether a login or key exists that the tool's probe would send. Only the
// presence is looked at; no token leaves this function.
bool claudeTokenFound(const std::string& home, Time now) {
  // Tried in order: the account store, then Claude Code's own token, then the agent database. The
  // database is only opened through a copy, and a copy that fails counts as no token.
  if (AccountTokenStore::load(home)) return true;
  if (RateLimitProbe::claudeCodeToken(home, now)) return true;
  const std::string agentDB = RateLimitProbe::agentDatabasePath(home);
  if (!records::fileExists(agentDB)) return false;
  return withSQLiteCopy(
             agentDB, "doctor",
             [&](sqlite3* db) { return RateLimitProbe::validToken(db, now).has_value(); })
      .valueOr(false);
}

bool cursorTokenFound(const std::string& home) {
  const std::string key(CursorUsageProbe::accessTokenKey);
  // True only when the lookup succeeded and its result holds the access-token key.
  auto values = CursorUsageProbe::itemValues(home, {key});
  return values && values->count(key);
}

bool grokTokenFound(const std::string& home) {
  // Either the auth file exists or XAI_API_KEY is set; an empty variable counts as absent.
  const char* key = std::getenv("XAI_API_KEY");
  return records::fileExists(GrokUsageProbe::authPath(home)) || (key && *key);
}

std::string percentOf(const LimitWindow& w) {
  // Falls back to the window's id when it has no label.
  return (w.label.empty() ? w.id : w.label) + " " + fmtPercent(w.usedFraction);
}

// Where the tool's limit windows came from, and the last probe's outcome.
// Claude's windows are the provider's answer when they carry no time of
// their own; the agent's stored report stamps each with its time.
void describeLimits(ToolDiagnosis& t, const UsageData& data, const AIConnection& c,
                    const CliOptions& options) {
  const std::string home = homeFor(options);
  // The wall clock, not data.now, so token validity is judged at the real time even under --now.
  const Time clock = Clock::now();
  auto snapshot = data.snapshots.find(c.id);
  // Empty when the connection has no snapshot or the snapshot has no limits.
  const std::vector<LimitWindow> windows =
      snapshot != data.snapshots.end() && snapshot->second.limits ? *snapshot->second.limits
                                                                  : std::vector<LimitWindow>{};
  // Turns every window into its percent text, listed under the given source.
  auto listed = [&](std::string source, std::optional<Time> asOf) {
    ToolDiagnosis::Limits limits{std::move(source), asOf, {}};
    for (const LimitWindow& w : windows) limits.windows.push_back(percentOf(w));
    return limits;
  };
  // No entry means the probe did not run for that tool.
  auto outcomeOf = [&](SourceKind kind) -> std::optional<ProbeOutcome> {
    auto found = data.probeOutcomes.find(kind);
    if (found == data.probeOutcomes.end()) return std::nullopt;
    return found->second;
  };
  switch (t.kind) {
    case SourceKind::claudeCode: {
      const auto outcome = outcomeOf(t.kind);
      // Windows stamped with the status line's time, and no request sent:
      // the saved file stood in for the probe.
      const bool statusLineUsed = !outcome && data.statusLine && !windows.empty() &&
                                  windows.front().asOf == data.statusLine->seenAt;
      // Only the first window's time is compared and shown.
      if (statusLineUsed) {
        t.limits = listed("Claude Code's status line", data.statusLine->seenAt);
      } else if (!windows.empty()) {
        // When windows exist without an ok outcome, they are named as the agent's stored report.
        const bool answered = outcome && outcome->kind == ProbeOutcome::Kind::ok;
        t.limits = listed(answered ? "provider answer" : "the agent's stored report",
                          windows.front().asOf);
      }
      // asked is false under --offline, and statusLineUsed makes probeOutcome report "not asked".
      t.probe = probeOutcome({!options.offline, claudeTokenFound(home, clock), outcome,
                              data.probeWaits.claude, statusLineUsed});
      return;
    }
    case SourceKind::codex: {
      // The newest asOf among the windows. Windows without a time are ignored, so asOf stays empty
      // if none of them has one.
      std::optional<Time> newest;
      for (const LimitWindow& w : windows)
        if (w.asOf && (!newest || *w.asOf > *newest)) newest = w.asOf;
      if (!windows.empty()) t.limits = listed("Codex's session logs", newest);
      // Set even when there are no windows.
      t.probe = "none (Codex writes its windows into its session logs)";
      return;
    }
    case SourceKind::cursor:
      // Cursor's window comes from the billing figures, not the snapshot; Grok's weekly window
      // below works the same way.
      if (data.cursorBilling) {
        t.limits = ToolDiagnosis::Limits{"provider answer",
                                         data.cursorBilling->fetchedAt,
                                         {percentOf(data.cursorBilling->monthlyWindow())}};
      }
      t.probe = probeOutcome(
          {!options.offline, cursorTokenFound(home), outcomeOf(t.kind), data.probeWaits.cursor});
      return;
    case SourceKind::grok:
      if (data.grokBilling) {
        t.limits = ToolDiagnosis::Limits{"provider answer",
                                         data.grokBilling->fetchedAt,
                                         {percentOf(data.grokBilling->weeklyWindow())}};
      }
      t.probe = probeOutcome(
          {!options.offline, grokTokenFound(home), outcomeOf(t.kind), data.probeWaits.grok});
      return;
    case SourceKind::gemini:
    // t.limits stays empty here, so it is shown as "none".
    case SourceKind::gjc: t.probe = "none (the tool has no limit windows of its own)"; return;
  }
}

std::string watchState(SourceKind kind, bool connected, const std::string& home) {
  // A tool that is not connected is reported as not watched, whatever its folders.
  if (!connected) return "no (not connected; the tray application watches connected tools)";
  std::vector<std::string> missing;
  const auto folders = recordFolders(home);
  // Lists every record folder of this kind that does not exist yet. For example, two folders with
  // one missing give "yes, once it exists: /that/folder".
  for (const std::string& folder : folders.at(kind))
    if (!records::isDirectory(folder)) missing.push_back(folder);
  if (missing.empty()) return "yes";
  std::string text = "yes, once it exists:";
  for (const std::string& folder : missing) text += " " + folder;
  return text;
}

ToolDiagnosis diagnoseTool(const AIConnection& c, const UsageData& data,
                           const std::set<SourceKind>& connected, const CliOptions& options) {
  const std::string home = homeFor(options);
  ToolDiagnosis t;
  t.kind = c.source;
  t.name = c.name;
  t.connected = connected.count(c.source) > 0;
  t.census = takeCensus(c.source, home);
  // A static empty list, so the reference below stays valid for a tool with no events.
  static const std::vector<UsageEvent> kNone;
  auto events = data.events.find(c.source);
  const std::vector<UsageEvent>& list = events != data.events.end() ? events->second : kNone;
  t.counted = static_cast<int64_t>(list.size());
  // Stays 0 when the tool has no entry.
  if (auto cut = data.afterNow.find(c.source); cut != data.afterNow.end()) t.afterNow = cut->second;
  // A std::map, so catchAllPriced comes out sorted by model name, with a record count per model.
  std::map<std::string, int64_t> guessed;
  for (const UsageEvent& e : list) {
    // The latest timestamp among the counted events; it stays empty when there are none.
    if (!t.newest || e.ts > *t.newest) t.newest = e.ts;
    if (data.prices.pricedByCatchAll(e.model)) ++guessed[e.model];
  }
  // One Guess per model, with the place where the quoted name first appears.
  for (const auto& [model, records] : guessed)
    // Quoted, as the records hold it, so a prompt that merely mentions the
    // name is less likely to be taken for the record.
    t.catchAllPriced.push_back({model, records, firstMention(c.source, home, '"' + model + '"')});
  // Follows connected alone; the missing folders only change the words in watch.
  t.watched = t.connected;
  t.watch = watchState(c.source, t.connected, home);
  describeLimits(t, data, c, options);
  return t;
}

// ---------------------------------------------------------------------------
// Text

std::string sizeText(uint64_t bytes) {
  // Exact below 1024 bytes; otherwise the value is divided until it is under 1024, up to TiB. For
  // example, 1536 gives "1.5 KiB" and 5,000,000 gives "4.8 MiB".
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  return formatString("%.1f", value) + " " + units[unit];
}

// Each unit is truncated, and hours are used up to two days. For example, 90 s gives "1 min old"
// and 47 h gives "47 h old".
std::string ageText(Time then, Time now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
  if (seconds < 0) return "in the future";
  if (seconds < 60) return std::to_string(seconds) + " s old";
  if (seconds < 3600) return std::to_string(seconds / 60) + " min old";
  if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " h old";
  return std::to_string(seconds / 86400) + " days old";
}

void line(std::ostringstream& out, std::string_view label, const std::string& text,
          size_t width = 13) {
  std::string padded(label);
  padded.resize(std::max<size_t>(padded.size() + 1, width), ' ');
  out << "  " << padded << text << "\n";
}

void renderTool(std::ostringstream& out, const ToolDiagnosis& t, Time now) {
  // Prints a tool's block of lines, always in this order, with its ages taken against the report's
  // time.
  out << t.name << " (" << rawValue(t.kind) << ")" << (t.connected ? ", connected" : "") << "\n";
  for (const auto& place : t.census.places)
    line(out, "looked at",
         place.path + (place.database ? " (database" : " (folder") +
             (place.exists ? ")" : ", not there)"));
  line(out, "files", std::to_string(t.census.files) + ", " + sizeText(t.census.bytes));
  std::string skipped = std::to_string(t.census.malformed) + " malformed";
  if (t.census.firstMalformed) skipped += " (first at " + *t.census.firstMalformed + ")";
  skipped += ", " + std::to_string(t.afterNow) + " after --now";
  line(out, "records", std::to_string(t.counted) + " counted; skipped " + skipped);
  for (const auto& g : t.catchAllPriced)
    line(out, "price guess",
         g.model + ": " + std::to_string(g.records) + (g.records == 1 ? " record" : " records") +
             " priced by the catch-all row (Sonnet's price)" +
             (g.at ? ", e.g. " + *g.at : std::string()));
  line(out, "newest",
       t.newest ? localMinute(*t.newest) + " (" + ageText(*t.newest, now) + ")" : "no record");
  line(out, "watched", t.watch);
  if (t.limits) {
    std::string text = t.limits->source;
    if (t.limits->asOf) text += ", " + ageText(*t.limits->asOf, now);
    // The first window follows ": " and the later ones follow ", ".
    for (size_t i = 0; i < t.limits->windows.size(); ++i)
      text += (i == 0 ? ": " : ", ") + t.limits->windows[i];
    line(out, "limits", text);
  } else {
    line(out, "limits", "none");
  }
  line(out, "last probe", t.probe);
}

std::optional<int64_t> ageSeconds(std::optional<Time> then, Time now) {
  if (!then) return std::nullopt;
  // Negative when the time lies after now.
  return std::chrono::duration_cast<std::chrono::seconds>(now - *then).count();
}

// A missing time becomes JSON null rather than an empty string.
ojson timeJson(std::optional<Time> t) { return t ? ojson(formatISO8601(*t)) : ojson(nullptr); }
ojson ageJson(std::optional<Time> t, Time now) {
  auto age = ageSeconds(t, now);
  return age ? ojson(*age) : ojson(nullptr);
}
template <typename T>
ojson orNull(const std::optional<T>& value) {
  return value ? ojson(*value) : ojson(nullptr);
}

}  // namespace

std::string probeOutcome(const ProbeFacts& facts) {
  using Kind = ProbeOutcome::Kind;
  // --offline is checked first, then the status line, and only then the outcome. A missing outcome
  // counts as notAsked, which reads "no token" unless a token was found.
  if (!facts.asked) return "not asked (--offline)";
  if (facts.statusLineUsed) return "not asked (Claude Code's status line is fresh)";
  const Kind kind = facts.outcome ? facts.outcome->kind : Kind::notAsked;
  const auto retryAfter = facts.outcome ? facts.outcome->retryAfter : std::nullopt;
  const std::string retry =
      retryAfter ? "Retry-After " + std::to_string(retryAfter->count()) + " s" : "no Retry-After";
  // The wait's end as the clock shows it: a wait lasts half an hour at most.
  const std::string until = facts.wait ? localMinute(facts.wait->until).substr(11) : std::string();
  const std::string waiting = facts.wait ? "; nothing sent until " + until : std::string();
  // With a wait, a 429 names its end, and the failures append "; nothing sent until HH:MM".
  switch (kind) {
    case Kind::notAsked: return facts.tokenFound ? "not asked (nothing was sent)" : "no token";
    case Kind::ok: return "ok";
    case Kind::refused: return "refused (401/403: the login or key was not accepted)";
    case Kind::rateLimited:
      if (facts.wait) return "waiting after 429 until " + until + " (" + retry + ")";
      return "asked to wait (429, " + retry + ")";
    case Kind::unavailable:
      return "failed: server error (5xx" + (retryAfter ? ", " + retry : std::string()) + ")" +
             waiting;
    case Kind::unreachable: return "failed: no answer" + waiting;
    case Kind::malformed: return "failed: bad answer (no figures in it)" + waiting;
  }
  // Only reached for a kind value outside the enumerators.
  return "no token";
}

Diagnosis diagnose(const CliOptions& options) {
  Diagnosis d;
  d.home = homeFor(options);
  std::set<SourceKind> connected;
  {
    // Defaults are opened read-only, and both they and the store go out of scope before any usage
    // is read.
    UserDefaults defaults(paths::defaultsFile(d.home), /*readOnly=*/true);
    ConnectionStore store(defaults);
    for (const AIConnection& c : store.load()) connected.insert(c.source);
  }
  // A copy with the sources filled in. Without --source, every kind that is connected or has files
  // is read, so doctor also covers tools that have no connection.
  CliOptions read = options;
  if (read.sources.empty())
    for (SourceKind kind : kAllSourceKinds)
      if (connected.count(kind) || isAvailable(kind, d.home)) read.sources.push_back(kind);

  UsageData data;
  // With nothing to read, collectUsage is skipped, and the report's time is --now or the wall
  // clock.
  if (!read.sources.empty()) data = collectUsage(read);
  d.now = read.sources.empty() ? options.now.value_or(Clock::now()) : data.now;
  d.lastError = data.lastError;
  // diagnoseTool gets the original options, since it only uses their home and --offline.
  for (const AIConnection& c : data.connections)
    d.tools.push_back(diagnoseTool(c, data, connected, options));

  // Taken after reading, so the exchange files' ages are real ages even under --now.
  d.clock = Clock::now();
  const std::string folder = paths::exchangeFolder(d.home);
  for (const char* name : {"snapshot.json", "widget-data.json", "widget-config.json"}) {
    const std::string path = folder + "/" + name;
    // A file that is not there leaves modified empty and is shown as "not there".
    d.exchangeFiles.push_back({path, records::modificationTime(path)});
  }
  return d;
}

std::string renderDiagnosis(const Diagnosis& d) {
  // Tool ages are measured against d.now, while exchange files are measured against d.clock.
  std::ostringstream out;
  out << "Brimvale doctor: " << d.home << ", as of " << localMinute(d.now) << "\n";
  if (d.tools.empty()) out << "\n" << kNoTools;
  for (const ToolDiagnosis& t : d.tools) {
    out << "\n";
    renderTool(out, t, d.now);
  }
  out << "\nExchange files (written by the tray application)\n";
  for (const auto& f : d.exchangeFiles)
    line(out, f.path.substr(f.path.rfind('/') + 1),
         f.modified ? ageText(*f.modified, d.clock) : "not there", 20);
  out << "\n";
  line(out, "archive", kNotYetArchive);
  line(out, "machines", kNotYetMachines);
  if (d.lastError) line(out, "last error", *d.lastError);
  return out.str();
}

ojson diagnosisJson(const Diagnosis& d) {
  // Mirrors the text report with ordered_json, so keys keep this order. Missing values become
  // null, and limits is null when a tool has none.
  ojson tools = ojson::array();
  for (const ToolDiagnosis& t : d.tools) {
    ojson places = ojson::array();
    for (const auto& p : t.census.places)
      places.push_back(
          {{"path", p.path}, {"kind", p.database ? "database" : "folder"}, {"exists", p.exists}});
    ojson guesses = ojson::array();
    for (const auto& g : t.catchAllPriced)
      guesses.push_back({{"model", g.model}, {"records", g.records}, {"at", orNull(g.at)}});
    ojson limits = nullptr;
    if (t.limits)
      limits = {{"source", t.limits->source},
                {"asOf", timeJson(t.limits->asOf)},
                {"ageSeconds", ageJson(t.limits->asOf, d.now)},
                {"windows", t.limits->windows}};
    tools.push_back({{"source", rawValue(t.kind)},
                     {"name", t.name},
                     {"connected", t.connected},
                     {"places", places},
                     {"files", t.census.files},
                     {"bytes", t.census.bytes},
                     {"records",
                      {{"counted", t.counted},
                       {"malformed", t.census.malformed},
                       {"firstMalformed", orNull(t.census.firstMalformed)},
                       {"afterNow", t.afterNow}}},
                     {"catchAllPriced", guesses},
                     {"newestRecord", timeJson(t.newest)},
                     {"watched", t.watched},
                     {"watchNote", t.watch},
                     {"limits", limits},
                     {"probe", t.probe}});
  }
  ojson exchange = ojson::array();
  for (const auto& f : d.exchangeFiles)
    exchange.push_back({{"path", f.path},
                        {"modified", timeJson(f.modified)},
                        {"ageSeconds", ageJson(f.modified, d.clock)}});
  return {{"report", "doctor"},          {"home", d.home},
          {"now", formatISO8601(d.now)}, {"tools", tools},
          {"exchangeFiles", exchange},   {"archive", kNotYetArchive},
          {"machines", kNotYetMachines}, {"lastError", orNull(d.lastError)}};
}

// Always returns 0, even when lastError is set.
int runDoctor(const CliOptions& options) {
  const Diagnosis d = diagnose(options);
  if (options.json) {
    std::cout << diagnosisJson(d).dump(2) << "\n";
  } else {
    std::cout << renderDiagnosis(d);
  }
  return 0;
}

}  // namespace brimvale::cli
