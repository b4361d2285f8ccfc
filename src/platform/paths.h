#pragma once
// Every platform-specific location, relative to the real home.

#include <string>

namespace brimvale::paths {

// The home recorded in the user database, falling back to $HOME.
std::string realHome();

std::string exchangeFolder(const std::string& home);        // .local/share/Brimvale
std::string legacyExchangeFolder(const std::string& home);  // .local/share/Kestrune
std::string defaultsFile(const std::string& home);          // .config/Brimvale/defaults.json
std::string autostartEntry(const std::string& home);  // .config/autostart/brimvale.desktop
std::string widgetsFile(const std::string& home);     // .config/Brimvale/widgets.json
std::string pricesFile(const std::string& home);      // .config/Brimvale/prices.json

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
std::string cursorStateDB(const std::string& home);  // .config/Cursor/User/globalStorage/state.vscdb
std::string grokDB(const std::string& home);             // .grok/grok.db
std::string grokLogs(const std::string& home);           // .grok/logs
std::string grokSessions(const std::string& home);       // .grok/sessions
std::string grokAuth(const std::string& home);           // .grok/auth.json

// The absolute path of the running program with symbolic links resolved
// (/proc/self/exe), or "" when it cannot be read.
std::string runningProgram();

}  // namespace brimvale::paths
