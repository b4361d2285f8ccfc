/*
 * Describes the six record sources and the icon styles with fixed tables, and reads them by the
 * enum's value. It derives subscriptions and plans from the sources' groups and checks which tools
 * are installed under a home folder. AIConnection records are built, written to JSON and read back
 * through toJSON and connectionFromJSON. Colours travel as six-digit hex text through hex and
 * hexRGB.
 */
#include "connections/ai_connection.h"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/paths.h"

namespace brimvale {
namespace {

// One row of the source table; `group` ties sources that share one subscription, such as Claude
// Code and gjc, which are both "claude".
struct SourceInfo {
  SourceKind kind;
  const char* raw;
  const char* defaultName;
  const char* detail;
  ProviderKind fallback;
  const char* group;
  const char* plan;  // the key of the plan below
  const char* label;
  double usd;
};

// info indexes this table by the SourceKind value, so the rows must stay in the enum's order.
constexpr SourceInfo kSources[] = {
    {SourceKind::claudeCode, "claudeCode", "Claude Code", "~/.claude/projects",
     ProviderKind::claude, "claude", "claudeMax", "Claude Max", 200},
    {SourceKind::gjc, "gjc", "GJC", "~/.gjc/stats.db", ProviderKind::generic, "claude", "claudeMax",
     "Claude Max", 200},
    {SourceKind::codex, "codex", "Codex CLI", "~/.codex/sessions", ProviderKind::gpt, "codex",
     "chatgptPro", "ChatGPT Pro", 200},
    {SourceKind::gemini, "gemini", "Gemini CLI", "~/.gemini/tmp", ProviderKind::gemini, "gemini",
     "googleAIPro", "Google AI Pro", 20},
    {SourceKind::cursor, "cursor", "Cursor", "~/.cursor + Cursor IDE", ProviderKind::cursor,
     "cursor", "cursorPro", "Cursor Pro", 20},
    {SourceKind::grok, "grok", "Grok", "~/.grok", ProviderKind::grok, "grok", "superGrokHeavy",
     "SuperGrok Heavy", 300},
};

// No bounds check: a value outside the table's six rows reads past its end.
const SourceInfo& info(SourceKind kind) { return kSources[static_cast<size_t>(kind)]; }

bool pathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

struct IconInfo {
  IconStyle style;
  const char* raw;
  const char* title;
};
// Indexed by the IconStyle value in rawValue and title, so the rows must follow the enum's order.
constexpr IconInfo kIcons[] = {
    {IconStyle::app, "app", "앱 아이콘"},
    {IconStyle::automatic, "auto", "자동 (프로바이더 감지)"},
    {IconStyle::claude, "claude", "Claude"},
    {IconStyle::gpt, "gpt", "GPT"},
    {IconStyle::gemini, "gemini", "Gemini"},
    {IconStyle::cursor, "cursor", "Cursor"},
    {IconStyle::grok, "grok", "Grok"},
    {IconStyle::chart, "chart", "차트"},
    {IconStyle::photo, "photo", "사진"},
};

}  // namespace

std::string_view rawValue(SourceKind source) { return info(source).raw; }

std::optional<SourceKind> sourceKindFromRaw(std::string_view raw) {
  for (const auto& s : kSources)
    if (raw == s.raw) return s.kind;
  return std::nullopt;
}

std::string_view defaultName(SourceKind source) { return info(source).defaultName; }
std::string_view detail(SourceKind source) { return info(source).detail; }
ProviderKind fallbackProviderKind(SourceKind source) { return info(source).fallback; }
std::string_view subscriptionGroup(SourceKind source) { return info(source).group; }
std::string_view subscriptionLabel(SourceKind source) { return info(source).label; }
double subscriptionUSD(SourceKind source) { return info(source).usd; }

std::string_view defaultMetricKey(SourceKind source) {
  // Cursor and Grok default to the week metric; every other source defaults to the session metric.
  return source == SourceKind::cursor || source == SourceKind::grok ? "week" : "session";
}

bool isAvailable(SourceKind source, const std::string& home) {
  switch (source) {
    case SourceKind::claudeCode: return pathExists(paths::claudeProjects(home));
    case SourceKind::gjc: return pathExists(paths::gjcStatsDB(home));
    case SourceKind::codex: return pathExists(paths::codexSessions(home));
    case SourceKind::gemini: return pathExists(paths::geminiSessions(home));
    case SourceKind::cursor:
      // Cursor and Grok count as available when either of their two locations exists.
      return pathExists(paths::cursorProjects(home)) || pathExists(paths::cursorStateDB(home));
    case SourceKind::grok:
      return pathExists(paths::grokDB(home)) || pathExists(paths::grokSessions(home));
  }
  return false;
}

// The first source of each group names the subscription. For example, [claudeCode, gjc, codex]
// gives Claude Max 200 and ChatGPT Pro 200, with gjc skipped.
std::vector<Subscription> uniqueSubscriptions(const std::vector<SourceKind>& sources) {
  std::vector<Subscription> out;
  std::vector<std::string_view> seen;
  for (SourceKind s : sources) {
    std::string_view group = subscriptionGroup(s);
    bool known = false;
    for (auto g : seen) known = known || g == group;
    if (known) continue;
    seen.push_back(group);
    out.push_back({std::string(subscriptionLabel(s)), subscriptionUSD(s)});
  }
  return out;
}

// Walks every row in the source's group and lists each plan key once, so gjc and claudeCode both
// get only claudeMax.
std::vector<Plan> plansFor(SourceKind source) {
  std::vector<Plan> out;
  for (const SourceInfo& s : kSources) {
    if (std::string_view(s.group) != info(source).group) continue;
    const bool listed =
        std::any_of(out.begin(), out.end(), [&](const Plan& p) { return p.key == s.plan; });
    if (!listed) out.push_back({s.plan, s.label, s.usd});
  }
  return out;
}

std::optional<Plan> AIConnection::plan() const {
  // Every row has a non-empty plan key, so an empty planKey finds nothing and gives nullopt.
  for (Plan& p : plansFor(source))
    if (p.key == planKey) return std::move(p);
  return std::nullopt;
}

std::vector<Subscription> uniquePlans(const std::vector<AIConnection>& connections) {
  std::vector<Subscription> out;
  std::vector<std::string> seen;
  for (const AIConnection& c : connections) {
    const std::optional<Plan> plan = c.plan();
    // Connections without a known plan are skipped, and a plan shared by several connections is
    // counted once.
    if (!plan || std::find(seen.begin(), seen.end(), plan->key) != seen.end()) continue;
    seen.push_back(plan->key);
    out.push_back({plan->label, plan->usd});
  }
  return out;
}

std::string_view rawValue(IconStyle style) { return kIcons[static_cast<size_t>(style)].raw; }

std::optional<IconStyle> iconStyleFromRaw(std::string_view raw) {
  for (const auto& i : kIcons)
    if (raw == i.raw) return i.style;
  return std::nullopt;
}

std::string_view title(IconStyle style) { return kIcons[static_cast<size_t>(style)].title; }

RGBColor AIConnection::color() const { return hex(colorHex); }

nlohmann::ordered_json toJSON(const AIConnection& c) {
  // ordered_json keeps the keys in this order when written.
  nlohmann::ordered_json j{{"id", c.id},
                           {"source", std::string(rawValue(c.source))},
                           {"name", c.name},
                           {"colorHex", c.colorHex},
                           {"metricKey", c.metricKey},
                           {"iconKey", c.iconKey}};
  // Only when named, so the entries of users without a plan stay as they were.
  if (!c.planKey.empty()) j["planKey"] = c.planKey;
  return j;
}

std::optional<AIConnection> connectionFromJSON(const nlohmann::ordered_json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto text = [&j](const char* key) -> std::optional<std::string> {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto id = text("id");
  auto source = text("source");
  auto name = text("name");
  auto colorHex = text("colorHex");
  auto metricKey = text("metricKey");
  // All five text fields are required; a missing one, one that is not a string, or an unknown
  // source rejects the whole entry.
  if (!id || !source || !name || !colorHex || !metricKey) return std::nullopt;
  const auto kind = sourceKindFromRaw(*source);
  if (!kind) return std::nullopt;
  AIConnection c;
  c.id = std::move(*id);
  c.source = *kind;
  c.name = std::move(*name);
  c.colorHex = std::move(*colorHex);
  c.metricKey = std::move(*metricKey);
  // Older entries without iconKey fall back to "app"; planKey falls back to empty, which matches
  // no plan.
  c.iconKey = text("iconKey").value_or("app");
  c.planKey = text("planKey").value_or("");
  return c;
}

RGBColor hex(std::string_view text) {
  auto isSpace = [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Length is checked after trimming and removing '#', so "#1A2B3C" passes and "1A2B3" gives the
  // mint colour.
  if (text.size() != 6) return kMintColor;
  // Like the platform scanner: an optional "0x", then as many hex digits as
  // there are; it fails only when no digit is found.
  std::string_view digits = text;
  // An "0x" prefix still leaves six characters in total, so "0x12AB" reads as 0x0012AB.
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.remove_prefix(2);
  uint64_t value = 0;
  size_t n = 0;
  // Reading stops at the first non-hex character: "12zz34" becomes 0x12, which is blue 18/255 with
  // red and green at zero.
  while (n < digits.size() && std::isxdigit(static_cast<unsigned char>(digits[n]))) {
    char ch = digits[n];
    int d = ch <= '9' ? ch - '0' : (std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10);
    value = value * 16 + static_cast<uint64_t>(d);
    ++n;
  }
  if (n == 0) return kMintColor;
  // Each channel is one byte of the value, scaled to 0..1. The alpha is always 1.
  return RGBColor{static_cast<double>((value >> 16) & 0xFF) / 255.0,
                  static_cast<double>((value >> 8) & 0xFF) / 255.0,
                  static_cast<double>(value & 0xFF) / 255.0, 1.0};
}

std::string hexRGB(RGBColor color) {
  auto channel = [](double v) {
    // Rounding, then clamping, keeps out-of-range channels valid: 0.5 gives 128 ("80"), and 1.2
    // gives 255.
    long n = std::lround(v * 255.0);
    return static_cast<int>(std::clamp(n, 0L, 255L));
  };
  // Six hex digits plus the terminating NUL fit in eight bytes.
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", channel(color.red), channel(color.green),
                channel(color.blue));
  return buf;
}

std::string makeUUID() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    for (auto& x : b) x = static_cast<unsigned char>(std::rand());
  }
  // These lines set the version-4 nibble and the RFC 4122 variant bits, so the text reads as a
  // random UUID.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // Thirty-two uppercase hex digits, four hyphens and a NUL need 37 bytes.
  char out[37];
  std::snprintf(out, sizeof out,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

RGBColor startingColor(SourceKind source) { return brandColor(fallbackProviderKind(source)); }

AIConnection newConnection(SourceKind source, std::optional<RGBColor> color) {
  AIConnection c;
  c.id = makeUUID();
  c.source = source;
  c.name = std::string(defaultName(source));
  c.colorHex = hexRGB(color.value_or(startingColor(source)));
  c.metricKey = std::string(defaultMetricKey(source));
  // New connections pick their icon from the provider ("auto"). planKey stays empty, so toJSON
  // leaves it out.
  c.iconKey = std::string(rawValue(IconStyle::automatic));
  return c;
}

}  // namespace brimvale
