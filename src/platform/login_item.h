#pragma once
// Starting the application when the user logs in, through the XDG autostart
// entry ~/.config/autostart/brimvale.desktop. There is no login-item service
// on Linux: the entry file is the whole truth, so the operations hold no
// state beyond the home and the program they work for.

#include <optional>
#include <ostream>
#include <string>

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
  // The entry's text for program.
  static std::string entryText(const std::string& program);
  // The program path of an entry's Exec line, or nothing when the text has
  // no [Desktop Entry] group with an Exec key.
  static std::optional<std::string> programOf(const std::string& entryText);

 private:
  std::ostream& log() const;
  std::string entryPath_;
  std::string program_;
  std::ostream* log_;
};

}  // namespace brimvale
