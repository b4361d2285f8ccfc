/*
 * Works out the user's home and its configuration and data folders from an Environment snapshot,
 * then builds every other path by adding a fixed suffix to a home or to one of those two folders.
 * Environment::current reads HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and the user database's home;
 * each overload without an Environment takes a new snapshot, so it sees the process environment as
 * it is at that call. An XDG folder is used only when its variable is absolute and the given home,
 * once normalised, equals realHome. runningProgram stands apart and reads /proc/self/exe.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace brimvale::paths {

namespace {

// A sysconf result of -1 (no fixed limit) falls back to a 16384-byte buffer. Any failed lookup, a
// missing entry or an empty home folder gives "".
std::string homeInUserDatabase() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
      result->pw_dir && *result->pw_dir)
    return result->pw_dir;
  return "";
}

// Keeps unset (nullopt) apart from set but empty (""); usable rejects both.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// The base-directory rules ignore relative paths (and empty ones).
bool usable(const std::optional<std::string>& value) {
  // "/srv/a" is usable; "srv/a", "~/a" and "" are not.
  return value && !value->empty() && value->front() == '/';
}

// "/home/a/" and "/home/a/./" name the same home as "/home/a".
std::string normal(const std::string& path) {
  // Lexical only: no symbolic link is followed, so "/home/a/." becomes "/home/a/" and the loop
  // below makes it "/home/a"; the size check keeps "/" as it is.
  std::string text = std::filesystem::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// False whenever no own home is known (HOME unusable and the user database gave ""), so the XDG
// variables are ignored then.
bool sameHome(const std::string& home, const Environment& env) {
  const std::string own = realHome(env);
  return !own.empty() && normal(home) == normal(own);
}

}  // namespace

Environment Environment::current() {
  return Environment{variable("HOME"), variable("XDG_CONFIG_HOME"), variable("XDG_DATA_HOME"),
                     homeInUserDatabase()};
}

// Can return "" when HOME is unusable and the user database lookup also failed.
std::string realHome(const Environment& env) {
  if (usable(env.home)) return *env.home;
  return env.databaseHome;
}

std::string realHome() { return realHome(Environment::current()); }

// With HOME="/home/a" and XDG_CONFIG_HOME="/cfg", home "/home/a/" gives "/cfg" and home
// "/tmp/sample" gives "/tmp/sample/.config". The fallback appends to home exactly as written.
std::string configFolder(const std::string& home, const Environment& env) {
  if (usable(env.configHome) && sameHome(home, env)) return *env.configHome;
  return home + "/.config";
}

std::string dataFolder(const std::string& home, const Environment& env) {
  if (usable(env.dataHome) && sameHome(home, env)) return *env.dataHome;
  return home + "/.local/share";
}

// These three take a fresh Environment on every call.
std::string configFolder(const std::string& home) {
  return configFolder(home, Environment::current());
}
std::string dataFolder(const std::string& home) { return dataFolder(home, Environment::current()); }
bool isOwnHome(const std::string& home) { return sameHome(home, Environment::current()); }

// ec absorbs filesystem errors, so a path that cannot be checked reads as missing. An empty home
// gives "--home '' does not exist".
std::optional<std::string> homeProblem(const std::string& home) {
  std::error_code ec;
  if (!home.empty() && std::filesystem::is_directory(home, ec)) return std::nullopt;
  const bool exists = !home.empty() && std::filesystem::exists(home, ec);
  return "--home '" + home + "' " + (exists ? "is not a folder" : "does not exist");
}

// These follow XDG_DATA_HOME and XDG_CONFIG_HOME through dataFolder and configFolder.
std::string exchangeFolder(const std::string& home) { return dataFolder(home) + "/Brimvale"; }
std::string legacyExchangeFolder(const std::string& home) { return dataFolder(home) + "/Kestrune"; }
std::string defaultsFile(const std::string& home) {
  return configFolder(home) + "/Brimvale/defaults.json";
}
std::string autostartEntry(const std::string& home) {
  return configFolder(home) + "/autostart/brimvale.desktop";
}
std::string widgetsFile(const std::string& home) {
  return configFolder(home) + "/Brimvale/widgets.json";
}
std::string pricesFile(const std::string& home) {
  return configFolder(home) + "/Brimvale/prices.json";
}

// The tool paths from here on sit directly under home and never follow an XDG variable, except
// cursorStateDB, which goes through configFolder.
std::string claudeProjects(const std::string& home) { return home + "/.claude/projects"; }
std::string claudeCredentials(const std::string& home) {
  return home + "/.claude/.credentials.json";
}
std::string codexSessions(const std::string& home) { return home + "/.codex/sessions"; }
std::string geminiSessions(const std::string& home) { return home + "/.gemini/tmp"; }
std::string gjcStatsDB(const std::string& home) { return home + "/.gjc/stats.db"; }
std::string gjcSessions(const std::string& home) { return home + "/.gjc/agent/sessions"; }
std::string gjcAgentDB(const std::string& home) { return home + "/.gjc/agent/agent.db"; }
std::string cursorProjects(const std::string& home) { return home + "/.cursor/projects"; }
std::string cursorTrackingDB(const std::string& home) {
  return home + "/.cursor/ai-tracking/ai-code-tracking.db";
}
std::string cursorStateDB(const std::string& home) {
  // Cursor keeps it in the configuration folder, which follows XDG_CONFIG_HOME.
  return configFolder(home) + "/Cursor/User/globalStorage/state.vscdb";
}
std::string grokDB(const std::string& home) { return home + "/.grok/grok.db"; }
std::string grokLogs(const std::string& home) { return home + "/.grok/logs"; }
std::string grokSessions(const std::string& home) { return home + "/.grok/sessions"; }
std::string grokAuth(const std::string& home) { return home + "/.grok/auth.json"; }

// readlink neither adds a terminating NUL nor reports truncation, so a result that fills the
// buffer is read again with twice the room. A 5000-byte path returns 4096 at first, then 5000 with
// 8192 bytes of room.
std::string runningProgram() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return "";
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace brimvale::paths
