#pragma once
// Every platform-specific location, relative to a home.
//
// The rule every program follows (the tray application, the widget host, the
// CLI and scripts/install):
// - The user's home is $HOME when it is set to an absolute path, the user
//   database's home otherwise (realHome).
// - Configuration lives under $XDG_CONFIG_HOME and data under $XDG_DATA_HOME
//   when they are absolute paths, under ~/.config and ~/.local/share
//   otherwise, as the freedesktop base-directory rules say.
// - The XDG variables belong to the user's own home: a home named with
//   --home that is another folder keeps everything under that folder, so a
//   trial or a test on a folder of sample data never touches the user's own
//   settings. Naming the user's own home with --home changes nothing.

#include <map>
#include <optional>
#include <string>

namespace brimvale::paths {

// $HOME when set to an absolute path, else the user database's home.
std::string realHome();

// The values the rule above reads; taken from the process by
// Environment::current(), given by checks.
struct Environment {
  std::optional<std::string> home;        // $HOME
  std::optional<std::string> configHome;  // $XDG_CONFIG_HOME
  std::optional<std::string> dataHome;    // $XDG_DATA_HOME
  std::string databaseHome;               // the user database's home
  static Environment current();
};
std::string realHome(const Environment& env);
// The configuration and data folders of home.
std::string configFolder(const std::string& home, const Environment& env);
std::string dataFolder(const std::string& home, const Environment& env);
std::string configFolder(const std::string& home);  // ~/.config or $XDG_CONFIG_HOME
std::string dataFolder(const std::string& home);    // ~/.local/share or $XDG_DATA_HOME

std::string exchangeFolder(const std::string& home);        // <data>/Brimvale
std::string legacyExchangeFolder(const std::string& home);  // <data>/Kestrune
std::string defaultsFile(const std::string& home);          // <config>/Brimvale/defaults.json
std::string autostartEntry(const std::string& home);        // <config>/autostart/brimvale.desktop
std::string widgetsFile(const std::string& home);           // <config>/Brimvale/widgets.json
std::string pricesFile(const std::string& home);            // <config>/Brimvale/prices.json
// Why a home named with --home cannot be used ("--home 'X' does not exist" or
// "... is not a folder"), or nothing when it is a folder. Every program
// refuses such a home with status 2.
std::optional<std::string> homeProblem(const std::string& home);
// Whether home is the user's own home (then the XDG variables apply).
bool isOwnHome(const std::string& home);

// The tools' records and credentials. The readers and probes open them, and
// the catalogue's availability test looks for the same ones.
std::string claudeProjects(const std::string& home);     // .claude/projects
std::string claudeCredentials(const std::string& home);  // .claude/.credentials.json
std::string codexSessions(const std::string& home);      // .codex/sessions
std::string geminiSessions(const std::string& home);     // .gemini/tmp
std::string gjcStatsDB(const std::string& home);         // .gjc/stats.db
std::string gjcSessions(const std::string& home);        // .gjc/agent/sessions
std::string gjcAgentDB(const std::string& home);         // .gjc/agent/agent.db
std::string cursorProjects(const std::string& home);     // .cursor/projects
std::string cursorTrackingDB(const std::string& home);   // .cursor/ai-tracking/ai-code-tracking.db
std::string cursorStateDB(
    const std::string& home);  // <config>/Cursor/User/globalStorage/state.vscdb
std::string grokDB(const std::string& home);             // .grok/grok.db
std::string grokLogs(const std::string& home);           // .grok/logs
std::string grokSessions(const std::string& home);       // .grok/sessions
std::string grokAuth(const std::string& home);           // .grok/auth.json

// The absolute path of the running program with symbolic links resolved
// (/proc/self/exe), or "" when it cannot be read.
std::string runningProgram();

}  // namespace brimvale::paths
