// Writes a synthetic home shaped like the real tools' logs, for the reader
// benchmarks:
//
//   brimvale-corpus --home DIR [--claude-mib N] [--codex-mib N] [--gemini-mib N] [--seed N]
//                   [--output-scale F]
//
// Claude Code: DIR/.claude/projects/<project>/<session>.jsonl, plus sub-agent
// logs one folder deeper (<project>/<session>/subagents/agent-<id>.jsonl).
// Compact JSON as the tool writes it: user prompts, large tool-result lines,
// and every assistant reply repeated once per content block (thinking, text,
// tool use) under one message id with the same usage; summaries and file
// snapshots in between; the odd "<synthetic>" reply; some files end in a line
// cut short.
//
// Codex: DIR/.codex/sessions/YYYY/MM/DD/rollout-<time>-<uuid>.jsonl with a
// large session_meta line, turn_context lines, user and assistant items,
// function calls with large outputs, and token_count records carrying
// last_token_usage and rate_limits (the first one with "info": null).
//
// Gemini CLI: DIR/.gemini/tmp/<hash>/chats/session-<time>-<id>.json.
//
// The output depends only on the arguments. With --expect FILE it also writes
// down, one line per usage record a reader must count, "claude|codex <unix
// seconds> <tokens>", so tests can check what the readers find.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Xorshift generator whose whole state is `s`. Every name, size and token count in the corpus
// comes from one instance passed by reference, so the same seed gives the same files only while
// every call site draws in the same order. A state of zero would stay zero forever.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Draws one value and reduces it modulo n. For n == 0 it returns 0 without advancing the state,
  // so a zero bound also leaves the stream unchanged.
  uint64_t below(uint64_t n) { return n ? next() % n : 0; }
  // Percent out of 100: chance(1) holds about once in a hundred draws, chance(0) never and
  // chance(100) always.
  bool chance(unsigned percent) { return below(100) < percent; }
};

std::string hex(Rng& r, int n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  // One draw per digit, so an n-digit string advances the generator n times.
  for (int i = 0; i < n; ++i) s += d[r.below(16)];
  return s;
}

std::string uuid(Rng& r) {
  // Random 8-4-4-4-12 lowercase hex groups; no version or variant bits are set.
  return hex(r, 8) + "-" + hex(r, 4) + "-" + hex(r, 4) + "-" + hex(r, 4) + "-" + hex(r, 12);
}

std::string base62(Rng& r, int n) {
  static const char* d = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string s;
  for (int i = 0; i < n; ++i) s += d[r.below(62)];
  return s;
}

// Prose-like text with JSON escapes in it (quotes, newlines, tabs, a few
// non-ASCII letters), already escaped for a JSON string.
std::string text(Rng& r, size_t bytes) {
  // Some entries are already escaped JSON (`\"usage\"`, `\n`, `\t`), so they land in the file as
  // valid escapes inside a string. The non-ASCII words are the source's UTF-8 bytes.
  static const char* words[] = {"the", "function", "returns", "a", "value", "when", "config",
                                "\\\"usage\\\"", "error", "file", "src/main.cc", "let", "const",
                                "\\n", "\\t", "{", "}", "=>", "über", "テスト", "token", "if",
                                "assistant", "import", "type", "message", "cache", "42"};
  std::string s;
  s.reserve(bytes + 16);
  // Stops at the first word that reaches `bytes`, so the result can run past the request by one
  // word plus its space and always ends in a space. A request of 0 gives an empty string.
  while (s.size() < bytes) {
    s += words[r.below(sizeof words / sizeof *words)];
    s += ' ';
  }
  return s;
}

std::string iso(int64_t unix, int millis, bool fraction = true) {
  time_t t = static_cast<time_t>(unix);
  tm tm{};
  // Converts in UTC with gmtime_r. Callers pass millis in 0..999 so the %03d field stays three
  // digits.
  gmtime_r(&t, &tm);
  char buf[64];
  if (fraction)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

class Out {
 public:
  // Creates any missing parent folders, then opens the file for writing. On failure it prints the
  // path's error and ends the whole process with status 1.
  explicit Out(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    f_ = std::fopen(p.c_str(), "wb");
    if (!f_) {
      std::perror(p.c_str());
      std::exit(1);
    }
  }
  ~Out() { std::fclose(f_); }
  void line(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), f_);
    std::fputc('\n', f_);
    // The count includes the line feed, so callers compare the file's real length against their
    // size target.
    bytes_ += s.size() + 1;
  }
  // Writes with no line feed. It is used for cut-short last lines and for whole Gemini documents.
  void raw(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), f_);
    bytes_ += s.size();
  }
  uint64_t bytes() const { return bytes_; }

 private:
  FILE* f_;
  uint64_t bytes_ = 0;
};

const int64_t kStart = 1748736000;  // 2025-06-01T00:00:00Z
// Scales the size of tool results and function outputs (--output-scale): a
// smaller scale gives a corpus denser in counting lines.
double gOutputScale = 1.0;
// The --expect file, when asked for.
FILE* gExpect = nullptr;

int64_t numberAfter(const std::string& line, const std::string& key) {
  // Finds only the first `"key":` in the line. The leading quote keeps "input_tokens" from
  // matching inside "cache_read_input_tokens". Skipping key.size() + 3 passes the two quotes and
  // the colon. For example, `"output_tokens":345,` parses as 345. A missing key gives 0.
  auto at = line.find("\"" + key + "\":");
  return at == std::string::npos ? 0 : std::atoll(line.c_str() + at + key.size() + 3);
}

// A Claude reply written in full: its tokens as the reader adds them up.
void expectClaude(int64_t unix, const std::string& line) {
  // Synthetic replies are never expected. Only the first line of a reply is passed in, so a reply
  // written as three block lines is expected once. The reader must merge lines by message id.
  // Example: 10 + 500 + 2000 + 300 gives 2810.
  if (!gExpect || line.find("\"model\":\"<synthetic>\"") != std::string::npos) return;
  const int64_t tokens = numberAfter(line, "input_tokens") +
                         numberAfter(line, "cache_creation_input_tokens") +
                         numberAfter(line, "cache_read_input_tokens") + numberAfter(line, "output_tokens");
  std::fprintf(gExpect, "claude %lld %lld\n", static_cast<long long>(unix), static_cast<long long>(tokens));
}

// The added 16 keeps sizes above zero even at --output-scale 0. For example, 1500 bytes at scale
// 0.1 gives 150 + 16 = 166.
size_t scaled(uint64_t bytes) { return static_cast<size_t>(static_cast<double>(bytes) * gOutputScale) + 16; }

// ---------------------------------------------------------------------------
// Claude Code

struct ClaudeSession {
  // Shared generator, borrowed from the caller.
  Rng& r;
  std::string session;
  std::string cwd;
  // Uuid of the most recently created line. `next()` replaces it, and `common()` writes it as
  // parentUuid.
  std::string parent;
  // Current time in unix seconds. Only `stamp()` advances it, so timestamps within one file never
  // go backwards.
  int64_t t;

  std::string common() {
    return "\"parentUuid\":\"" + parent + "\",\"isSidechain\":false,\"userType\":\"external\",\"cwd\":\"" +
           cwd + "\",\"sessionId\":\"" + session + "\",\"version\":\"2.0.31\",\"gitBranch\":\"main\"";
  }
  std::string stamp() {
    // Steps forward 1..40 seconds with a random millisecond.
    t += 1 + static_cast<int64_t>(r.below(40));
    return iso(t, static_cast<int>(r.below(1000)));
  }
  std::string next() {
    std::string u = uuid(r);
    parent = u;
    return u;
  }

  std::string userPrompt() {
    return "{" + common() + ",\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"" +
           text(r, 100 + r.below(1500)) + "\"},\"uuid\":\"" + next() + "\",\"timestamp\":\"" + stamp() +
           "\"}";
  }
  std::string toolResult() {
    // Mostly a few KiB, sometimes a whole file dumped into the log.
    size_t size = scaled(r.chance(8) ? 40000 + r.below(200000) : 1500 + r.below(12000));
    std::string id = "toolu_01" + base62(r, 22);
    std::string body = text(r, size);
    return "{" + common() + ",\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"tool_use_id\":\"" +
           id + "\",\"type\":\"tool_result\",\"content\":\"" + body + "\",\"is_error\":false}]},\"uuid\":\"" +
           next() + "\",\"timestamp\":\"" + stamp() + "\",\"toolUseResult\":{\"stdout\":\"" +
           body.substr(0, body.size() / 2) + "\",\"stderr\":\"\",\"interrupted\":false}}";
  }
  // One reply, written as one line per content block with the same id and usage.
  std::vector<std::string> reply(bool synthetic) {
    static const char* models[] = {"claude-sonnet-4-5-20250929", "claude-opus-4-1-20250805",
                                   "claude-haiku-4-5-20251001", "claude-sonnet-4-20250514"};
    // Non-synthetic replies use the first model 70% of the time and one of the other three
    // otherwise. A synthetic reply skips both model draws, so later values in the stream shift.
    std::string model = synthetic ? "<synthetic>" : models[r.below(100) < 70 ? 0 : 1 + r.below(3)];
    std::string id = "msg_01" + base62(r, 22);
    // Ranges: input 1..50, cache creation 0..19999, cache read 0..149999, output 1..4000. Every
    // block line of the reply carries this same usage string.
    std::string usage = "{\"input_tokens\":" + std::to_string(1 + r.below(50)) +
                        ",\"cache_creation_input_tokens\":" + std::to_string(r.below(20000)) +
                        ",\"cache_read_input_tokens\":" + std::to_string(r.below(150000)) +
                        ",\"cache_creation\":{\"ephemeral_5m_input_tokens\":0,\"ephemeral_1h_input_tokens\":0}"
                        ",\"output_tokens\":" +
                        std::to_string(1 + r.below(4000)) + ",\"service_tier\":\"standard\"}";
    std::string req = "req_011" + base62(r, 21);
    std::vector<std::string> blocks;
    // A thinking block is added 40% of the time, text always, and tool use 60% of the time. Each
    // reply therefore has one to three lines and the vector is never empty, which `front()` in
    // claudeFile relies on.
    if (r.chance(40))
      blocks.push_back("{\"type\":\"thinking\",\"thinking\":\"" + text(r, 300 + r.below(2500)) +
                       "\",\"signature\":\"" + base62(r, 300) + "\"}");
    blocks.push_back("{\"type\":\"text\",\"text\":\"" + text(r, 50 + r.below(1200)) + "\"}");
    if (r.chance(60))
      blocks.push_back("{\"type\":\"tool_use\",\"id\":\"toolu_01" + base62(r, 22) +
                       "\",\"name\":\"Bash\",\"input\":{\"command\":\"" + text(r, 40 + r.below(1500)) +
                       "\",\"description\":\"Run it\"}}");
    std::vector<std::string> lines;
    // One timestamp for the whole reply: `t` is left at the reply's second until the next stamp.
    std::string ts = stamp();
    for (const auto& block : blocks)
      lines.push_back("{" + common() + ",\"message\":{\"model\":\"" + model + "\",\"id\":\"" + id +
                      "\",\"type\":\"message\",\"role\":\"assistant\",\"content\":[" + block +
                      "],\"stop_reason\":null,\"stop_sequence\":null,\"usage\":" + usage +
                      "},\"requestId\":\"" + req + "\",\"type\":\"assistant\",\"uuid\":\"" + next() +
                      "\",\"timestamp\":\"" + ts + "\"}");
    return lines;
  }
};

void claudeFile(const std::filesystem::path& path, Rng& r, uint64_t target, const std::string& cwd) {
  // Writes whole turns until the byte count reaches `target`. The check falls between turns and
  // steps, so a file can end up larger than its target by one step.
  Out out(path);
  // Braced initialisation evaluates left to right: the session uuid, then the first parent uuid,
  // then a start within 180 days after kStart.
  ClaudeSession s{r, uuid(r), cwd, uuid(r), kStart + static_cast<int64_t>(r.below(180 * 86400))};
  if (r.chance(30)) out.line("{\"type\":\"summary\",\"summary\":\"" + text(r, 60) + "\",\"leafUuid\":\"" + uuid(r) + "\"}");
  while (out.bytes() < target) {
    out.line(s.userPrompt());
    int steps = 1 + static_cast<int>(r.below(6));
    for (int i = 0; i < steps && out.bytes() < target; ++i) {
      // About 1% of replies are "<synthetic>" and are left out of the expect file.
      const auto lines = s.reply(r.chance(1));
      for (const auto& l : lines) out.line(l);
      // Runs after the reply and before toolResult, so `s.t` is still the reply's own second.
      expectClaude(s.t, lines.front());
      out.line(s.toolResult());
    }
    if (r.chance(10))
      out.line("{\"type\":\"file-history-snapshot\",\"messageId\":\"" + uuid(r) +
               "\",\"snapshot\":{\"trackedFileBackups\":{},\"timestamp\":\"" + s.stamp() + "\"}}");
  }
  // About 15% of files end with the first half of a fresh reply and no line feed. It is never
  // expected, so readers must drop a cut line.
  if (r.chance(15)) {
    auto last = s.reply(false).front();
    out.raw(last.substr(0, last.size() / 2));  // cut short, no final line feed
  }
}

void writeClaude(const std::filesystem::path& home, Rng& r, uint64_t bytes) {
  auto root = home / ".claude/projects";
  uint64_t written = 0;
  int project = 0;
  // Projects are numbered from 0, each with 5..34 sessions. The loop ends once the real bytes
  // written reach the budget; a zero budget writes nothing.
  while (written < bytes) {
    std::string cwd = "/home/user/work/project-" + std::to_string(project);
    auto dir = root / ("-home-user-work-project-" + std::to_string(project));
    int sessions = 5 + static_cast<int>(r.below(30));
    for (int i = 0; i < sessions && written < bytes; ++i) {
      // Many small conversations, some long ones up to 48 MiB.
      uint64_t size = r.chance(10) ? (8 << 20) + r.below(40 << 20) : (64 << 10) + r.below(3 << 20);
      // `written < bytes` holds here, so the subtraction cannot wrap and the target is never zero.
      size = std::min(size, bytes - written);
      std::string session = uuid(r);
      claudeFile(dir / (session + ".jsonl"), r, size, cwd);
      // Counts the file's real size, which can exceed `size` because claudeFile overshoots. This
      // can push `written` past `bytes`.
      written += std::filesystem::file_size(dir / (session + ".jsonl"));
      // About a quarter of sessions get one sub-agent log of 32 KiB to about 1 MiB, also clamped
      // to what is left. Its bytes count toward the same budget.
      if (r.chance(25) && written < bytes) {
        auto agent = dir / session / "subagents" / ("agent-" + hex(r, 8) + ".jsonl");
        claudeFile(agent, r, std::min<uint64_t>((32 << 10) + r.below(1 << 20), bytes - written), cwd);
        written += std::filesystem::file_size(agent);
      }
    }
    ++project;
  }
}

// ---------------------------------------------------------------------------
// Codex

void codexFile(const std::filesystem::path& path, Rng& r, uint64_t target, int64_t start) {
  Out out(path);
  int64_t t = start;
  // Steps forward 1..30 seconds per line.
  auto stamp = [&] {
    t += 1 + static_cast<int64_t>(r.below(30));
    return iso(t, static_cast<int>(r.below(1000)));
  };
  std::string id = uuid(r);
  // The first line carries about 12 KB of instructions. Its payload timestamp is the same second
  // with zero milliseconds.
  out.line("{\"timestamp\":\"" + stamp() + "\",\"type\":\"session_meta\",\"payload\":{\"id\":\"" + id +
           "\",\"timestamp\":\"" + iso(t, 0) + "\",\"cwd\":\"/home/user/work\",\"originator\":\"codex_cli_rs\","
           "\"cli_version\":\"0.46.0\",\"instructions\":\"" + text(r, 12000) +
           "\",\"source\":\"cli\",\"model_provider\":\"openai\",\"git\":{\"commit_hash\":\"" + hex(r, 40) +
           "\",\"branch\":\"main\"}}}");
  static const char* models[] = {"gpt-5-codex", "gpt-5", "gpt-5.1-codex-max"};
  std::string model = models[r.below(3)];
  int64_t total = 0;
  bool first = true;
  double used5h = static_cast<double>(r.below(50)), usedWeek = static_cast<double>(r.below(60));
  // Each turn is a turn_context, the user item and event, 0..4 call/output pairs, the assistant
  // message, then one token_count.
  while (out.bytes() < target) {
    // About 30% of turns switch model, and the new model can equal the old one.
    if (r.chance(30)) model = models[r.below(3)];
    out.line("{\"timestamp\":\"" + stamp() + "\",\"type\":\"turn_context\",\"payload\":{\"cwd\":\"/home/user/work\","
             "\"approval_policy\":\"on-request\",\"sandbox_policy\":{\"mode\":\"workspace-write\"},\"model\":\"" +
             model + "\",\"effort\":\"medium\",\"summary\":\"auto\"}}");
    out.line("{\"timestamp\":\"" + stamp() + "\",\"type\":\"response_item\",\"payload\":{\"type\":\"message\","
             "\"role\":\"user\",\"content\":[{\"type\":\"input_text\",\"text\":\"" + text(r, 200 + r.below(2000)) +
             "\"}]}}");
    out.line("{\"timestamp\":\"" + stamp() + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"user_message\","
             "\"message\":\"" + text(r, 100 + r.below(500)) + "\",\"kind\":\"plain\"}}");
    int calls = static_cast<int>(r.below(5));
    for (int i = 0; i < calls; ++i) {
      std::string call = "call_" + base62(r, 24);
      // Arguments and outputs are JSON documents embedded as strings, hence the `\\\"` escapes.
      out.line("{\"timestamp\":\"" + stamp() + "\",\"type\":\"response_item\",\"payload\":{\"type\":\"function_call\","
               "\"name\":\"shell\",\"arguments\":\"{\\\"command\\\":[\\\"bash\\\",\\\"-lc\\\",\\\"" + text(r, 80) +
               "\\\"]}\",\"call_id\":\"" + call + "\"}}");
      // About 10% are 30000..129999 bytes and the rest 500..6499, before scaling.
      size_t size = scaled(r.chance(10) ? 30000 + r.below(100000) : 500 + r.below(6000));
      out.line("{\"timestamp\":\"" + stamp() + "\",\"type\":\"response_item\",\"payload\":{\"type\":\"function_call_output\","
               "\"call_id\":\"" + call + "\",\"output\":\"{\\\"output\\\":\\\"" + text(r, size) + "\\\"}\"}}");
    }
    out.line("{\"timestamp\":\"" + stamp() + "\",\"type\":\"response_item\",\"payload\":{\"type\":\"message\","
             "\"role\":\"assistant\",\"content\":[{\"type\":\"output_text\",\"text\":\"" + text(r, 100 + r.below(1500)) +
             "\"}]}}");
    // Input 2000..61999, cached below input, output 10..3009, reasoning below output. Only input +
    // output makes total_tokens.
    int64_t input = 2000 + static_cast<int64_t>(r.below(60000));
    int64_t cached = static_cast<int64_t>(r.below(static_cast<uint64_t>(input)));
    int64_t output = 10 + static_cast<int64_t>(r.below(3000));
    int64_t reasoning = static_cast<int64_t>(r.below(static_cast<uint64_t>(output)));
    // Accumulates every turn, the uncounted first one included. total_token_usage reports it all
    // as input with zero cached and output.
    total += input + output;
    // Rate-limit use climbs 0.5 and 0.1 points per turn and is capped at 100. std::to_string
    // writes six decimals, e.g. "12.500000".
    used5h = std::min(100.0, used5h + 0.5);
    usedWeek = std::min(100.0, usedWeek + 0.1);
    std::string limits = "{\"primary\":{\"used_percent\":" + std::to_string(used5h) +
                         ",\"window_minutes\":300,\"resets_in_seconds\":" + std::to_string(r.below(18000)) +
                         "},\"secondary\":{\"used_percent\":" + std::to_string(usedWeek) +
                         ",\"window_minutes\":10080,\"resets_at\":" + std::to_string(t + 86400 * 3) + "}}";
    // The first token_count of each file has "info": null and is never expected. Each later one
    // expects input + output, e.g. 5000 + 200 = 5200.
    std::string info =
        first ? "null"
              : "{\"total_token_usage\":{\"input_tokens\":" + std::to_string(total) +
                    ",\"cached_input_tokens\":0,\"output_tokens\":0,\"reasoning_output_tokens\":0,\"total_tokens\":" +
                    std::to_string(total) + "},\"last_token_usage\":{\"input_tokens\":" + std::to_string(input) +
                    ",\"cached_input_tokens\":" + std::to_string(cached) + ",\"output_tokens\":" +
                    std::to_string(output) + ",\"reasoning_output_tokens\":" + std::to_string(reasoning) +
                    ",\"total_tokens\":" + std::to_string(input + output) + "},\"model_context_window\":272000}";
    // Read before `first` is cleared, so only the first record is skipped.
    const bool counted = !first;
    first = false;
    out.line("{\"timestamp\":\"" + stamp() + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":" +
             info + ",\"rate_limits\":" + limits + "}}");
    // The stamp inside the line above has already run, so `t` is that token_count's second.
    if (counted && gExpect)
      std::fprintf(gExpect, "codex %lld %lld\n", static_cast<long long>(t), static_cast<long long>(input + output));
  }
  // About 10% of files end in a cut token_count prefix with no line feed, which is never expected.
  if (r.chance(10)) out.raw("{\"timestamp\":\"" + stamp() + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_co");
}

void writeCodex(const std::filesystem::path& home, Rng& r, uint64_t bytes) {
  auto root = home / ".codex/sessions";
  uint64_t written = 0;
  while (written < bytes) {
    // The folder and file name use the start time in UTC. The first line's stamp is 1..30 seconds
    // later.
    int64_t start = kStart + static_cast<int64_t>(r.below(180 * 86400));
    time_t tt = static_cast<time_t>(start);
    tm tm{};
    gmtime_r(&tt, &tm);
    char dir[64], name[128];
    std::snprintf(dir, sizeof dir, "%04d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    std::snprintf(name, sizeof name, "rollout-%04d-%02d-%02dT%02d-%02d-%02d-", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    auto path = root / dir / (std::string(name) + uuid(r) + ".jsonl");
    // About 10% are 4..24 MiB and the rest 32 KiB to about 1 MiB.
    uint64_t size = r.chance(10) ? (4 << 20) + r.below(20 << 20) : (32 << 10) + r.below(1 << 20);
    codexFile(path, r, std::min(size, bytes - written), start);
    written += std::filesystem::file_size(path);
  }
}

// ---------------------------------------------------------------------------
// Gemini CLI

void writeGemini(const std::filesystem::path& home, Rng& r, uint64_t bytes) {
  // Each 64-hex folder holds 1..8 sessions. Each session is one JSON document built in memory and
  // written without a final line feed, so `doc.size()` equals the file size. Gemini tokens are not
  // written to the expect file.
  auto root = home / ".gemini/tmp";
  uint64_t written = 0;
  while (written < bytes) {
    auto dir = root / hex(r, 64) / "chats";
    int sessions = 1 + static_cast<int>(r.below(8));
    for (int s = 0; s < sessions && written < bytes; ++s) {
      int64_t t = kStart + static_cast<int64_t>(r.below(180 * 86400));
      // Keeps "YYYY-MM-DDTHH:MM" and then turns colons into dashes, e.g. "2025-06-01T00-00".
      std::string name = "session-" + iso(t, 0, false).substr(0, 16) + "-" + hex(r, 8) + ".json";
      for (char& c : name)
        if (c == ':') c = '-';
      auto path = dir / name;
      Out out(path);
      std::string doc = "{\"sessionId\":\"" + uuid(r) + "\",\"projectHash\":\"" + hex(r, 64) +
                        "\",\"startTime\":\"" + iso(t, 0) + "\",\"messages\":[";
      // 2..81 messages: even indexes are user messages, odd ones gemini replies. Each advances the
      // clock 5..64 seconds.
      int messages = 2 + static_cast<int>(r.below(80));
      for (int m = 0; m < messages; ++m) {
        t += 5 + static_cast<int64_t>(r.below(60));
        if (m) doc += ",";
        if (m % 2 == 0) {
          doc += "{\"id\":\"" + uuid(r) + "\",\"timestamp\":\"" + iso(t, static_cast<int>(r.below(1000))) +
                 "\",\"type\":\"user\",\"content\":\"" + text(r, 100 + r.below(2000)) + "\"}";
        } else {
          int64_t input = 1000 + static_cast<int64_t>(r.below(30000));
          int64_t cached = static_cast<int64_t>(r.below(static_cast<uint64_t>(input)));
          int64_t output = static_cast<int64_t>(r.below(2000)), thoughts = static_cast<int64_t>(r.below(1000)),
                  tool = static_cast<int64_t>(r.below(100));
          doc += "{\"id\":\"" + uuid(r) + "\",\"timestamp\":\"" + iso(t, static_cast<int>(r.below(1000))) +
                 "\",\"type\":\"gemini\",\"content\":\"" + text(r, 200 + r.below(3000)) +
                 "\",\"thoughts\":[{\"subject\":\"Plan\",\"description\":\"" + text(r, 200) +
                 "\"}],\"tokens\":{\"input\":" + std::to_string(input) + ",\"output\":" + std::to_string(output) +
                 ",\"cached\":" + std::to_string(cached) + ",\"thoughts\":" + std::to_string(thoughts) +
                 ",\"tool\":" + std::to_string(tool) + ",\"total\":" +
                 std::to_string(input + output + thoughts + tool) + "},\"model\":\"" +
                 (r.chance(50) ? "gemini-2.5-pro" : "gemini-2.5-flash") + "\"}";
        }
      }
      // lastUpdated is the last message's second.
      doc += "],\"lastUpdated\":\"" + iso(t, 0) + "\"}";
      out.raw(doc);
      written += doc.size();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string home;
  double claude = 64, codex = 16, gemini = 4;
  uint64_t seed = 42;
  std::string expect;
  // Reads arguments in key/value pairs. Unknown keys are ignored, as is a trailing key with no
  // value.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view k = argv[i];
    if (k == "--home") home = argv[i + 1];
    else if (k == "--claude-mib") claude = std::atof(argv[i + 1]);
    else if (k == "--codex-mib") codex = std::atof(argv[i + 1]);
    else if (k == "--gemini-mib") gemini = std::atof(argv[i + 1]);
    else if (k == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (k == "--output-scale") gOutputScale = std::atof(argv[i + 1]);
    else if (k == "--expect") expect = argv[i + 1];
  }
  if (home.empty()) {
    std::fprintf(stderr,
                 "usage: brimvale-corpus --home DIR [--claude-mib N] [--codex-mib N] [--gemini-mib N] [--seed N]"
                 " [--output-scale F] [--expect FILE]\n");
    return 2;
  }
  // Opened before any log is written, so every expectation lands in it.
  if (!expect.empty() && !(gExpect = std::fopen(expect.c_str(), "w"))) {
    std::perror(expect.c_str());
    return 1;
  }
  // Mixes the seed into a non-zero-looking start in 64-bit arithmetic. For seed 42 this gives 42 *
  // 2654435761 + 1 = 111486301963.
  Rng r{seed * 2654435761u + 1};
  // The writers share one stream in this order, so changing the Claude size also changes every
  // Codex and Gemini file. Fractional MiB values are allowed and truncate to whole bytes.
  writeClaude(home, r, static_cast<uint64_t>(claude * 1048576));
  writeCodex(home, r, static_cast<uint64_t>(codex * 1048576));
  writeGemini(home, r, static_cast<uint64_t>(gemini * 1048576));
  // Closing flushes the buffered expect lines.
  if (gExpect) std::fclose(gExpect);
  return 0;
}
