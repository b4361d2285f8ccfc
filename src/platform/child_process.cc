/*
 * Starts programs with posix_spawn: runTool collects their combined output and exit code, and
 * spawnDetached leaves them running in a new session. Both build a null-terminated argument array
 * from argv and take standard input from /dev/null. waitFor turns the child's end into an exit
 * code, or -1.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace brimvale {

namespace {

// The pointers refer into argv's own strings, so argv must outlive their use; the trailing nullptr
// ends the list as exec expects.
std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child killed by a signal reports -1, just like a failed wait.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& argv) {
  ToolRun run;
  if (argv.empty()) {
    run.startError = "no program";
    return run;
  }
  int out[2];
  // Close-on-exec on both ends keeps the pipe out of other children; the dup2 actions still give
  // this child its copies on descriptors 1 and 2.
  if (pipe2(out, O_CLOEXEC) != 0) {
    run.startError = std::strerror(errno);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  auto args = argvPointers(argv);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so that read sees end of file once the child and its
  // descendants close theirs.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    run.startError = std::strerror(spawned);
    return run;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Reading goes on past 1 MiB and the excess is discarded, so the child never blocks on a full
    // pipe; the kept text may exceed 1 MiB by less than one buffer.
    if (run.output.size() < (std::size_t{1} << 20)) run.output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  run.exitStatus = waitFor(pid);
  return run;
}

std::optional<std::string> spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return "no program";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session: ending this program's process group does not end it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  auto args = argvPointers(argv);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return std::string(std::strerror(spawned));
  // A detached thread reaps the child so it does not stay a zombie.
  std::thread([pid] { waitFor(pid); }).detach();
  return std::nullopt;
}

}  // namespace brimvale
