#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace brimvale::paths {

std::string realHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
      result->pw_dir && *result->pw_dir)
    return result->pw_dir;
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

std::string exchangeFolder(const std::string& home) { return home + "/.local/share/Brimvale"; }
std::string legacyExchangeFolder(const std::string& home) {
  return home + "/.local/share/Kestrune";
}
std::string defaultsFile(const std::string& home) {
  return home + "/.config/Brimvale/defaults.json";
}
std::string autostartEntry(const std::string& home) {
  return home + "/.config/autostart/brimvale.desktop";
}
std::string widgetsFile(const std::string& home) {
  return home + "/.config/Brimvale/widgets.json";
}
std::string pricesFile(const std::string& home) { return home + "/.config/Brimvale/prices.json"; }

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
  return home + "/.config/Cursor/User/globalStorage/state.vscdb";
}
std::string grokDB(const std::string& home) { return home + "/.grok/grok.db"; }
std::string grokLogs(const std::string& home) { return home + "/.grok/logs"; }
std::string grokSessions(const std::string& home) { return home + "/.grok/sessions"; }
std::string grokAuth(const std::string& home) { return home + "/.grok/auth.json"; }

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
