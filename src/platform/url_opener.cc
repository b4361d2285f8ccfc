/*
 * Runs xdg-open through posix_spawnp with the address as its only argument and its standard
 * streams on /dev/null, then waits for it to exit. ReportingUrlOpener wraps any opener, records
 * whether the last open failed and notifies its observers after each call.
 */
#include "platform/url_opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brimvale {

bool XdgUrlOpener::open(const std::string& url) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t pid = 0;
  const int rc =
      posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // xdg-open hands the address to the browser and exits quickly.
  int status = 0;
  // Success needs both a started process and exit status 0; an xdg-open killed by a signal or
  // exiting nonzero counts as failed.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ReportingUrlOpener::open(const std::string& url) {
  lastFailed_ = !inner_.open(url);
  observers_.notify();
  return !lastFailed_;
}

}  // namespace brimvale
