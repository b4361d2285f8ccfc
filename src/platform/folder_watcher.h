#pragma once
// Tells when anything changes below a few folders (inotify): files written,
// created, removed, renamed or touched, at any depth. Folders created later
// join the watch as they appear.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brimvale {

class FolderWatcher {
 public:
  // onChange runs on the watcher's own thread, once per batch of changes;
  // it should only hand the news over (MainLoop::post).
  explicit FolderWatcher(std::function<void()> onChange);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Watches exactly these folders and all folders below them (links to
  // folders below a root are not followed). Returns false when something
  // could not be watched: a root that does not exist (yet), inotify missing,
  // or the per-user watch limit reached; the rest is still watched, and a
  // later call tries again.
  bool watch(const std::vector<std::string>& roots);
  bool complete() const { return complete_; }
  const std::vector<std::string>& roots() const { return roots_; }
  size_t watchCount() const;

 private:
  void run();
  // Adds a watch on folder and every folder below it; false when one failed.
  bool addTree(const std::string& folder, bool followLink);

  std::function<void()> onChange_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::vector<std::string> roots_;
  std::vector<std::string> missing_;  // roots not (wholly) watched yet
  std::atomic<bool> complete_{false};
  std::atomic<bool> subfolderMissed_{false};
  mutable std::mutex lock_;
  std::map<int, std::string> folders_;  // watch descriptor -> folder
  std::thread thread_;
};

}  // namespace brimvale
