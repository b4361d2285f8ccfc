/*
 * Manages the autostart desktop entry that starts the program at login. It builds the entry's text
 * with a quoted Exec line, reads the entry back through a small parser of the [Desktop Entry]
 * group, and writes or removes it on disk. Every operation reads or changes the file at entryPath_
 * directly. quotedArgument and execWords are inverse encodings, and refreshAgentPathIfNeeded
 * compares the decoded command with the wanted one to decide on a rewrite.
 */
#include "platform/login_item.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace brimvale {

namespace fs = std::filesystem;

namespace {

// An entry larger than this, or one that cannot be read, is treated as absent.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;

// One argument of an Exec line: double-quoted, with the characters the
// desktop-entry format reserves inside quotes escaped by a backslash, then
// backslashes doubled once more for the string value itself; "%" is "%%".
std::string quotedArgument(const std::string& text) {
  // The quoting works in two layers, first the Exec quoting and then the string-value escaping;
  // for a"b%c the first layer gives "a\"b%%c" and the second gives "a\\"b%%c".
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

// The words of an Exec value, undoing quotedArgument (and reading unquoted
// words as they are); nothing for an unterminated quote.
std::optional<std::vector<std::string>> execWords(const std::string& value) {
  // Undo the string-value escapes first.
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      switch (next) {
        case 's': text += ' '; break;
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        default: text += next;
      }
    } else {
      text += value[i];
    }
  }
  std::vector<std::string> words;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) break;
    std::string arg;
    // Inside quotes a backslash takes the next character literally and the quotes are dropped, so
    // "a\"b%%c" gives a"b%%c.
    if (text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        arg += text[i];
      }
      if (i == text.size()) return std::nullopt;  // unterminated quote
      ++i;
    } else {
      while (i < text.size() && text[i] != ' ') arg += text[i++];
    }
    std::string unpercent;
    // %% collapses to %, so a"b%%c becomes a"b%c again; a single % stays as written.
    for (std::size_t k = 0; k < arg.size(); ++k) {
      unpercent += arg[k];
      if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
    }
    words.push_back(std::move(unpercent));
  }
  return words;
}

// The value of key in the [Desktop Entry] group, or nothing.
std::optional<std::string> entryValue(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  bool inGroup = false;
  bool sawGroup = false;
  while (std::getline(in, line)) {
    // Lines ending in a carriage return are accepted as well.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("[")) {
      // Each group header switches inGroup, so keys in other groups are ignored; the first
      // matching key in the group wins.
      inGroup = line == "[Desktop Entry]";
      sawGroup = sawGroup || inGroup;
      continue;
    }
    if (!inGroup) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name != key) continue;
    std::size_t start = eq + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    return line.substr(start);
  }
  return std::nullopt;
}

std::optional<std::string> readEntry(const std::string& path) {
  return readBoundedFile(path, kMaxEntryBytes);
}

}  // namespace

LoginItem::LoginItem(std::string home, std::string program, std::ostream* log)
    : entryPath_(paths::autostartEntry(home)), program_(std::move(program)), log_(log) {
  // The entry carries --home only for a home other than the user's own.
  if (!paths::isOwnHome(home)) arguments_ = {"--home", home};
}

LoginItem LoginItem::forRunningProgram() {
  return LoginItem(paths::realHome(), paths::runningProgram());
}

std::ostream& LoginItem::log() const { return log_ ? *log_ : std::cerr; }

std::string LoginItem::entryText(const std::string& program,
                                 const std::vector<std::string>& arguments) {
  std::string exec = quotedArgument(program);
  for (const std::string& a : arguments) exec += " " + quotedArgument(a);
  // No Hidden key is written, so a freshly written entry counts as enabled.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Brimvale\n"
         "Exec=" +
         exec +
         "\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::vector<std::string>> LoginItem::commandOf(const std::string& entryText) {
  const auto exec = entryValue(entryText, "Exec");
  if (!exec) return std::nullopt;
  return execWords(*exec);
}

std::optional<std::string> LoginItem::programOf(const std::string& entryText) {
  const auto words = commandOf(entryText);
  if (!words) return std::nullopt;
  // An Exec line with no words yields an empty program rather than nothing.
  return words->empty() ? std::string() : words->front();
}

bool LoginItem::isEnabled() const {
  std::error_code ec;
  // symlink_status makes a dangling link count as an existing entry.
  if (!fs::exists(fs::symlink_status(entryPath_, ec))) return false;
  // An entry that exists but cannot be read still counts as enabled.
  if (const auto text = readEntry(entryPath_)) {
    if (entryValue(*text, "Hidden") == "true") return false;
  }
  return true;
}

bool LoginItem::setEnabled(bool wish) const {
  if (wish) {
    writeAgent();
  } else {
    removeAgent();
  }
  // Returns what the file now says, so a failed write or removal shows up as the old state.
  return isEnabled();
}

void LoginItem::writeAgent() const {
  const std::string folder = fs::path(entryPath_).parent_path().string();
  // The autostart folder is created first when missing (0700, per createDirectories); the entry
  // itself gets 0644 less the umask.
  Result<> written = createDirectories(folder);
  if (written) written = writeFileAtomically(entryPath_, entryText(program_, arguments_), 0644);
  if (!written) {
    log() << "[LoginItem] LaunchAgent write failed: " << written.error().description << "\n";
  }
}

void LoginItem::removeAgent() const {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(entryPath_, ec))) return;
  // remove returns false without an error when nothing was there; that case is logged as not
  // removed.
  if (!fs::remove(entryPath_, ec) || ec) {
    log() << "[LoginItem] LaunchAgent remove failed: "
          << (ec ? ec.message() : std::string("not removed")) << "\n";
  }
}

void LoginItem::refreshAgentPathIfNeeded() const {
  const auto text = readEntry(entryPath_);
  if (!text) return;
  // Switched off in the desktop's settings: rewriting would switch it on.
  if (entryValue(*text, "Hidden") == "true") return;
  const auto command = commandOf(*text);
  if (!command) return;
  // The whole command is compared, program and arguments, so a change of --home also triggers a
  // rewrite.
  std::vector<std::string> wanted{program_};
  wanted.insert(wanted.end(), arguments_.begin(), arguments_.end());
  if (*command != wanted) writeAgent();
}

}  // namespace brimvale
