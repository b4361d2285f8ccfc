/*
 * Turns the CLI's arguments into CliOptions. One pass handles flags, valued options in both
 * "--name value" and "--name=value" form, the command word and its operands, and the first problem
 * found ends parsing with a message. Once a command is known, it can claim arguments through
 * ownsOption before any flag handling. sourceFromName and parseNowArgument convert tool names and
 * --now values into typed values.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <cctype>

namespace brimvale::cli {

const char* const kSourceNames = "claude (claude-code), codex, gemini, gjc, cursor, grok";

namespace {

std::string lower(std::string_view text) {
  std::string s(text);
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool isDayKey(const std::string& text) { return parseDayKey(text).has_value(); }

}  // namespace

// Matching ignores case. The aliases are tried first, then each kind's rawValue in lower case, so
// "Claude_Code" gives claudeCode.
std::optional<SourceKind> sourceFromName(std::string_view name) {
  const std::string n = lower(name);
  if (n == "claude" || n == "claude-code" || n == "claudecode" || n == "claude_code")
    return SourceKind::claudeCode;
  if (n == "gemini-cli") return SourceKind::gemini;
  if (n == "grok-cli") return SourceKind::grok;
  for (SourceKind kind : kAllSourceKinds)
    if (lower(rawValue(kind)) == n) return kind;
  return std::nullopt;
}

std::optional<Time> parseNowArgument(std::string_view text) {
  if (auto t = parseISO8601(text)) return t;
  if (!parseDayKey(text)) return std::nullopt;
  // parseDayKey has accepted the text, so the fields sit at fixed positions. The result is the
  // last second of that local day: for 2026-03-05, the start of 03-06 minus one second.
  CivilDate d{};
  d.year = std::stoi(std::string(text.substr(0, 4)));
  d.month = std::stoi(std::string(text.substr(5, 2)));
  d.day = std::stoi(std::string(text.substr(8, 2)));
  return startOfLocalDay(civilFromDays(daysFromCivil(d) + 1)) - Seconds(1);
}

ParseResult parseArguments(
    const std::vector<std::string>& args, const std::vector<std::string_view>& commands,
    const std::function<bool(std::string_view, std::string_view)>& ownsOption) {
  CliOptions o;
  auto fail = [](std::string message) { return ParseResult{std::nullopt, std::move(message)}; };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // "--name=value" is the same as "--name value".
    std::string name = a;
    std::optional<std::string> attached;
    if (a.rfind("--", 0) == 0) {
      if (auto eq = a.find('='); eq != std::string::npos) {
        name = a.substr(0, eq);
        attached = a.substr(eq + 1);
      }
    }
    // Without an attached value, this consumes the next argument even if it starts with "-". So
    // "--home --json" sets home to "--json".
    auto value = [&]() -> std::optional<std::string> {
      if (attached) return attached;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    // ownsOption gets the whole argument, not the name split at "=". A claimed argument becomes an
    // operand, even if it looks like a known flag.
    if (!o.command.empty() && ownsOption && ownsOption(o.command, a)) {
      o.operands.push_back(a);
    } else if (name == "--json") {
      o.json = true;
    } else if (name == "--offline") {
      o.offline = true;
    } else if (name == "--breakdown") {
      o.breakdown = true;
    } else if (name == "--no-color" || name == "--no-colour") {
      o.noColor = true;
    } else if (name == "--help" || name == "-h") {
      o.help = true;
    } else if (name == "--version") {
      o.version = true;
    } else if (name == "--source") {
      auto v = value();
      if (!v || v->empty()) return fail(std::string("--source needs a tool name: ") + kSourceNames);
      auto kind = sourceFromName(*v);
      if (!kind)
        return fail("--source: unknown tool '" + *v + "'; accepted: " + kSourceNames);
      // Duplicates are dropped, and the order of first mention is kept.
      if (std::find(o.sources.begin(), o.sources.end(), *kind) == o.sources.end())
        o.sources.push_back(*kind);
    } else if (name == "--home") {
      auto v = value();
      if (!v || v->empty()) return fail("--home needs a folder");
      o.home = *v;
    } else if (name == "--now") {
      auto v = value();
      if (!v) return fail("--now needs a time (ISO 8601 or YYYY-MM-DD)");
      o.now = parseNowArgument(*v);
      if (!o.now) return fail("--now: not an ISO 8601 time with a zone nor a date: '" + *v + "'");
    } else if (name == "--since" || name == "--until") {
      auto v = value();
      if (!v) return fail(name + " needs a date (YYYY-MM-DD)");
      if (!isDayKey(*v)) return fail(name + ": not a date YYYY-MM-DD: '" + *v + "'");
      (name == "--since" ? o.since : o.until) = *v;
    } else if (a.size() > 1 && a[0] == '-') {
      return fail("unknown option '" + a + "'");
    } else if (o.command.empty() &&
               std::find(commands.begin(), commands.end(), a) != commands.end()) {
      o.command = a;
    } else if (!o.command.empty()) {
      o.operands.push_back(a);
    } else {
      return fail("unknown command '" + a + "'");
    }
  }
  // Plain string comparison works here because YYYY-MM-DD text sorts like the dates it names.
  if (o.since && o.until && *o.since > *o.until)
    return fail("--since " + *o.since + " is after --until " + *o.until);
  return ParseResult{o, {}};
}

}  // namespace brimvale::cli
