#pragma once
// Starting the application when the user logs in, through the XDG autostart
// entry <config>/autostart/brimvale.desktop (platform/paths.h). There is no
// login-item service on Linux: the entry file is the whole truth, so the
// operations hold no state beyond the home and the program they work for.
// An entry for a home other than the user's own (--home) starts the program
// with that --home, so the application and its widgets come back on the same
// data; the application starts the widget host itself.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brimvale {

class LoginItem {
 public:
  // The entry under home, starting program (an absolute path). Failures are
  // logged to log (standard error by default).
  LoginItem(std::string home, std::string program, std::ostream* log = nullptr);
  // The real home and the running program.
  static LoginItem forRunningProgram();

  // True when the entry exists and is not marked Hidden=true.
  bool isEnabled() const;
  // Writes or removes the entry; returns the resulting isEnabled().
  bool setEnabled(bool wish) const;
  // Rewrites an existing entry whose program is another path; an entry that
  // already starts this program, a hidden one and an unreadable one are left
  // alone.
  void refreshAgentPathIfNeeded() const;
  void writeAgent() const;
  void removeAgent() const;

  const std::string& entryPath() const { return entryPath_; }
  // The arguments the entry starts the program with.
  const std::vector<std::string>& arguments() const { return arguments_; }
  // The entry's text for program and its arguments.
  static std::string entryText(const std::string& program,
                               const std::vector<std::string>& arguments = {});
  // The program path of an entry's Exec line, or nothing when the text has
  // no [Desktop Entry] group with an Exec key.
  static std::optional<std::string> programOf(const std::string& entryText);
  // Every word of the Exec line, the program first.
  static std::optional<std::vector<std::string>> commandOf(const std::string& entryText);

 private:
  std::ostream& log() const;
  std::string entryPath_;
  std::string program_;
  std::vector<std::string> arguments_;
  std::ostream* log_;
};

}  // namespace brimvale
