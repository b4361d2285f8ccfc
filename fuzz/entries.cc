/*
 * Implements the fuzz entry points. Most entries write the input bytes where a tool's reader
 * expects them inside one shared temporary home, run that reader, and pass its events to
 * checkEvents, which aggregates them into a WidgetPayload, encodes it and parses it back. The
 * other entries hand the bytes straight to a parser, or parse them as a JSON object first, the way
 * an HTTP answer arrives. A failed check aborts. targets() pairs each name with its function and
 * with the input's path inside a home; findTarget looks a name up. Every file-based entry empties
 * the home first, so inputs must run one at a time in a process.
 */
#include "entries.h"

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/hook_input.h"
#include "collection/aggregation.h"
#include "collection/readers/claude_projects.h"
#include "collection/readers/codex_sessions.h"
#include "collection/readers/cursor_sessions.h"
#include "collection/readers/cursor_transcripts.h"
#include "collection/readers/gemini_sessions.h"
#include "collection/readers/gjc_stats.h"
#include "collection/readers/grok_usage.h"
#include "connections/connection_store.h"
#include "limits/account_token_store.h"
#include "limits/cursor_usage_probe.h"
#include "limits/grok_usage_probe.h"
#include "limits/rate_limit_probe.h"
#include "model/snapshot_io.h"
#include "net/endpoints.h"
#include "platform/paths.h"
#include "platform/sqlite_copy.h"
#include "platform/user_defaults.h"
#include "platform/utf8_text.h"

namespace brimvale::fuzz {
namespace {

namespace fs = std::filesystem;

// A fixed instant stands in for the current time, so the readers, the probes and aggregate give
// the same result for the same input on every run.
const Time kNow = fromUnixSeconds(1'780'000'000);

// One home per process, emptied before each input and removed at exit. The
// path is never destroyed, so the exit handler can still use it.
const std::string& home() {
  // mkdtemp replaces the trailing XXXXXX in place, which is why the template lives in a mutable
  // heap string whose data() is passed. Failure aborts, because no file-based entry can run
  // without a home.
  static const std::string* path = [] {
    auto* tmpl = new std::string((fs::temp_directory_path() / "brimvale-fuzz-XXXXXX").string());
    if (!::mkdtemp(tmpl->data())) std::abort();
    // The handler is registered inside the one-time initializer, so it is registered once. Errors
    // from remove_all go into ec and are ignored.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(home(), ec);
    });
    return tmpl;
  }();
  return *path;
}

// Writes the bytes verbatim in binary mode and returns the absolute path. An empty input yields an
// empty file. Filesystem errors are swallowed through ec rather than thrown.
std::string fresh(const std::string& relative, std::string_view bytes) {
  std::error_code ec;
  // Emptying the home before each write keeps files from the previous input out of the next one.
  for (const auto& entry : fs::directory_iterator(home(), ec)) fs::remove_all(entry.path(), ec);
  const std::string path = home() + "/" + relative;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The view aliases the fuzzer's buffer without copying, so it is only valid during the current
// call.
std::string_view text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Aborting rather than throwing is what makes libFuzzer record the input as a crash.
void check(bool ok) {
  if (!ok) std::abort();
}

// Whatever a reader produced must survive the way to the widgets: aggregated,
// encoded, and read back.
void checkEvents(const std::vector<UsageEvent>& events) {
  // The same aggregated snapshot is stored both as the combined figures and as the single source
  // "fuzz", so the encoder sees both parts of the payload filled.
  WidgetPayload payload;
  payload.combined = aggregate(events, kNow, {});
  payload.sources["fuzz"] = *payload.combined;
  // In memory: the files themselves are written with fsync, far too slow here.
  const std::string bytes = SnapshotIO::encodePayload(payload);
  // Parsing with exceptions disabled yields a discarded value for malformed output. The conversion
  // below can still throw, and that is turned into an abort.
  auto json = nlohmann::json::parse(bytes, nullptr, false);
  check(!json.is_discarded());
  try {
    (void)json.get<WidgetPayload>();
  } catch (const nlohmann::json::exception&) {
    check(false);
  }
}

// A database error is a reported result, not a fault.
void checkEvents(const Result<std::vector<UsageEvent>>& events) {
  // Only events that were read successfully are checked. An error result passes silently.
  if (events) checkEvents(*events);
}

// Turns the bytes into the JSON object a probe would receive from an HTTP answer, or nothing.
std::optional<nlohmann::json> answer(const uint8_t* data, size_t size) {
  auto json = nlohmann::json::parse(text(data, size), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;  // HttpClient refuses these
  return json;
}

void claudeLine(const uint8_t* d, size_t n) {
  fresh(".claude/projects/p/s.jsonl", text(d, n));
  checkEvents(loadClaudeProjects(home()));
}
// The rollout parser takes the path that fresh returns, and only its events are checked.
void codexRollout(const uint8_t* d, size_t n) {
  checkEvents(
      parseCodexRollout(fresh(".codex/sessions/2026/01/01/rollout-a.jsonl", text(d, n))).events);
}
void geminiSession(const uint8_t* d, size_t n) {
  fresh(".gemini/tmp/h/chats/session-1.json", text(d, n));
  checkEvents(loadGeminiSessions(home()));
}
void gjcSession(const uint8_t* d, size_t n) {
  fresh(".gjc/agent/sessions/p/s.jsonl", text(d, n));
  // Reads the sessions folder directly, with no filter.
  checkEvents(loadGJCSessionEvents(home() + "/.gjc/agent/sessions", {}));
}
void gjcDatabase(const uint8_t* d, size_t n) {
  fresh(".gjc/stats.db", text(d, n));
  checkEvents(loadGJCStats(home()));
}
void grokDatabase(const uint8_t* d, size_t n) {
  const std::string path = fresh(".grok/grok.db", text(d, n));
  // Goes through withSQLiteCopy with loadGrokDB, so the copy step also meets the damaged database
  // file.
  checkEvents(withSQLiteCopy(path, "grok", loadGrokDB));
}
void grokLog(const uint8_t* d, size_t n) {
  fresh(".grok/logs/a.jsonl", text(d, n));
  checkEvents(loadGrokOfficialLogs(home(), kNow).events);
}
// The first line is the session's summary.json, the rest its updates.jsonl.
void grokSession(const uint8_t* d, size_t n) {
  std::string_view all = text(d, n);
  // Splits at the first newline. For example, "a\nb\nc" gives the summary "a" and the updates
  // "b\nc". With no newline, the whole input is the summary and the updates file is empty.
  size_t nl = all.find('\n');
  std::string_view summary = all.substr(0, nl);
  std::string_view updates = nl == std::string_view::npos ? std::string_view() : all.substr(nl + 1);
  // fresh must come first: it empties the home and creates the s1 folder that the summary is then
  // written into.
  fresh(".grok/sessions/p/s1/updates.jsonl", updates);
  std::ofstream(home() + "/.grok/sessions/p/s1/summary.json", std::ios::binary)
      .write(summary.data(), static_cast<std::streamsize>(summary.size()));
  checkEvents(loadGrokBuildSessions(home(), {}, kNow));
}
void cursorBubble(const uint8_t* d, size_t n) {
  // The small helpers run on the same bytes and their results are discarded, so only crashes count
  // for them.
  const std::string_view t = text(d, n);
  std::vector<CursorTurn> turns;
  if (auto turn = cursorComposerTurn(t)) turns.push_back(*turn);
  (void)cursorModel(t);
  (void)jsonInt(t);
  (void)cursorParseDate(t);
  checkEvents(cursorEvents(turns, "m", kNow));
}
void cursorTranscript(const uint8_t* d, size_t n) {
  // The same bytes go through both transcript parsers, the line-delimited JSON one and the
  // plain-text one.
  checkEvents(cursorEvents(cursorJSONLTurns(text(d, n)), "m", kNow));
  checkEvents(cursorEvents(cursorTextTurns(text(d, n)), "m", kNow));
}
void cursorStateDatabase(const uint8_t* d, size_t n) {
  fresh(".config/Cursor/User/globalStorage/state.vscdb", text(d, n));
  checkEvents(loadCursorSessions(home(), kNow));
  (void)CursorUsageProbe::itemValue(home(), std::string(CursorUsageProbe::accessTokenKey));
}
void cursorTrackingDatabase(const uint8_t* d, size_t n) {
  fresh(".cursor/ai-tracking/ai-code-tracking.db", text(d, n));
  std::ofstream(home() + "/.cursor/projects/p/agent-transcripts/t1.txt") << "user: hello\nA: yes\n";
  checkEvents(loadCursorSessions(home(), kNow));
}
void exchangePayload(const uint8_t* d, size_t n) {
  fresh(".local/share/Brimvale/widget-data.json", text(d, n));
  if (auto payload = SnapshotIO::loadPayload(home())) {
    // What was read can be written and read back.
    check(SnapshotIO::savePayload(home(), *payload).ok() || !payload->combined);
  }
}
// The status line's reader of one source: whatever it decodes is what the
// whole payload holds for that source.
void exchangeSource(const uint8_t* d, size_t n) {
  const std::string_view t = text(d, n);
  // If the claudeCode source decodes, re-encoding it must not crash, and the input must be a JSON
  // object with a "sources" member.
  const auto alone = SnapshotIO::decodeSource(t, "claudeCode");
  if (!alone) return;
  (void)SnapshotIO::encodeSnapshot(*alone);
  const auto whole = nlohmann::json::parse(t, nullptr, false);
  check(whole.is_object() && whole.contains("sources"));
}
// Claude Code's status-line input: any bytes give an input or none, and a
// model name safe for a terminal.
void statuslineInput(const uint8_t* d, size_t n) {
  const cli::HookInput input = cli::parseHookInput(text(d, n));
  // A model name may be set only when the input parsed as an object. The name must come out
  // already unchanged by displaySafe.
  check(input.modelName.empty() || input.json.is_object());
  check(displaySafe(input.modelName) == input.modelName);
}
void exchangeSnapshot(const uint8_t* d, size_t n) {
  fresh(".local/share/Brimvale/snapshot.json", text(d, n));
  if (auto snapshot = SnapshotIO::load(home())) (void)SnapshotIO::encodeSnapshot(*snapshot);
}
void widgetConfigs(const uint8_t* d, size_t n) {
  fresh(".local/share/Brimvale/widget-config.json", text(d, n));
  WidgetConfigs configs = SnapshotIO::loadWidgetConfigs(home());
  // Whatever loadWidgetConfigs returns, even from garbage, must be saveable.
  check(SnapshotIO::saveWidgetConfigs(home(), configs).ok());
}
void userDefaults(const uint8_t* d, size_t n) {
  const std::string path = fresh(".config/Brimvale/defaults.json", text(d, n));
  // Round trip: load the connections, read two settings, save the connections, reopen the same
  // file with a fresh UserDefaults, and the reloaded list must have the same count.
  UserDefaults defaults(path);
  ConnectionStore store(defaults);
  auto connections = store.load();
  (void)defaults.string("menuBarUnit", "percent");
  (void)defaults.boolean("autoUpdate", false);
  store.save(connections);
  UserDefaults again(path);
  check(ConnectionStore(again).load().size() == connections.size());
}
void endpoints(const uint8_t* d, size_t n) {
  const std::string path = fresh("endpoints.json", text(d, n));
  // Parse messages go to a stream that is never read. Only crashes matter for this entry,
  // including in baseURL, which receives the raw bytes as a string.
  std::ostringstream errors;
  (void)Endpoints::fromFile(path, errors);
  (void)Endpoints::baseURL(std::string(text(d, n)));
}
void claudeUsageAnswer(const uint8_t* d, size_t n) {
  // Both Claude parsers receive the same object.
  if (auto json = answer(d, n)) {
    (void)RateLimitProbe::parseLive(*json);
    (void)RateLimitProbe::windowFromCache(*json);
  }
}
void cursorUsageAnswer(const uint8_t* d, size_t n) {
  if (auto json = answer(d, n)) (void)CursorUsageProbe::parse(*json, kNow);
}
void grokBillingAnswer(const uint8_t* d, size_t n) {
  if (auto json = answer(d, n)) (void)GrokUsageProbe::parse(*json, kNow);
}
void tokenAnswer(const uint8_t* d, size_t n) {
  if (auto json = answer(d, n)) (void)AccountTokenStore::parsePair(*json, kNow);
}

}  // namespace

const std::vector<Target>& targets() {
  // Built once on first use. An empty homePath marks an entry whose input is not a whole tool
  // file.
  static const std::vector<Target> all = {
      {"claude_line", claudeLine, ".claude/projects/p/s.jsonl"},
      {"codex_rollout", codexRollout, ".codex/sessions/2026/01/01/rollout-a.jsonl"},
      {"gemini_session", geminiSession, ".gemini/tmp/h/chats/session-1.json"},
      {"gjc_session", gjcSession, ".gjc/agent/sessions/p/s.jsonl"},
      {"gjc_database", gjcDatabase, ".gjc/stats.db"},
      {"grok_database", grokDatabase, ".grok/grok.db"},
      {"grok_log", grokLog, ".grok/logs/a.jsonl"},
      {"grok_session", grokSession, ".grok/sessions/p/s1/updates.jsonl"},
      {"cursor_bubble", cursorBubble, ""},
      {"cursor_transcript", cursorTranscript, ".cursor/projects/p/agent-transcripts/t2.jsonl"},
      {"cursor_state_database", cursorStateDatabase,
       ".config/Cursor/User/globalStorage/state.vscdb"},
      {"cursor_tracking_database", cursorTrackingDatabase,
       ".cursor/ai-tracking/ai-code-tracking.db"},
      {"exchange_payload", exchangePayload, ".local/share/Brimvale/widget-data.json"},
      {"exchange_snapshot", exchangeSnapshot, ".local/share/Brimvale/snapshot.json"},
      {"exchange_source", exchangeSource, ""},
      {"statusline_input", statuslineInput, ""},
      {"widget_configs", widgetConfigs, ".local/share/Brimvale/widget-config.json"},
      {"user_defaults", userDefaults, ".config/Brimvale/defaults.json"},
      {"endpoints", endpoints, ""},
      {"claude_usage_answer", claudeUsageAnswer, ""},
      {"cursor_usage_answer", cursorUsageAnswer, ""},
      {"grok_billing_answer", grokBillingAnswer, ""},
      {"token_answer", tokenAnswer, ""},
  };
  return all;
}

// Linear search by exact name. Returns nullptr for an unknown name.
const Target* findTarget(std::string_view name) {
  for (const Target& t : targets())
    if (name == t.name) return &t;
  return nullptr;
}

}  // namespace brimvale::fuzz
