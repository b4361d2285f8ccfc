/*
 * Watches folder trees through one inotify descriptor and a background thread that calls onChange
 * after each batch of events. watch installs the watches for each root through addTree, which
 * recurses into subfolders. folders_ maps each watch descriptor to its path and is guarded by
 * lock_, because both the caller's thread and the watcher thread change it. A pipe wakes the
 * thread for shutdown. When the thread cannot add a new folder, it sets subfolderMissed_, and the
 * next watch call walks every root again.
 */
#include "platform/folder_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brimvale {
namespace {

// IN_ONLYDIR makes adding a watch on anything but a folder fail; the self events report a watched
// folder that was removed or moved.
constexpr uint32_t kMask = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                           IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                           IN_ONLYDIR;

}  // namespace

FolderWatcher::FolderWatcher(std::function<void()> onChange) : onChange_(std::move(onChange)) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // Without inotify or the pipe, fd_ stays -1, no thread starts, and watch always returns false.
  if (fd_ < 0) return;
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  thread_ = std::thread([this] { run(); });
}

FolderWatcher::~FolderWatcher() {
  if (thread_.joinable()) {
    // One byte on the pipe makes poll in run return, so the thread ends before it is joined.
    char c = 0;
    while (::write(wake_[1], &c, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (int fd : {fd_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

size_t FolderWatcher::watchCount() const {
  std::lock_guard guard(lock_);
  return folders_.size();
}

bool FolderWatcher::addTree(const std::string& folder, bool followLink) {
  if (fd_ < 0) return false;
  // Only roots may be links; subfolders are added with IN_DONT_FOLLOW.
  int wd = inotify_add_watch(fd_, folder.c_str(), kMask | (followLink ? 0 : IN_DONT_FOLLOW));
  if (wd < 0) return false;  // missing, not a folder, or the watch limit (ENOSPC)
  {
    std::lock_guard guard(lock_);
    folders_[wd] = folder;
  }
  DIR* dir = opendir(folder.c_str());
  // The folder itself is already watched even when its entries cannot be listed, so this still
  // counts as success.
  if (!dir) return true;
  bool all = true;
  std::vector<std::string> children;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    // Only entries the directory listing reports as DT_DIR are descended into.
    if (name == "." || name == ".." || entry->d_type != DT_DIR) continue;
    children.push_back(folder + "/" + std::string(name));
  }
  closedir(dir);
  // addTree is evaluated before the &&, so one failure does not stop the remaining children from
  // being tried.
  for (const auto& child : children) all = addTree(child, false) && all;
  return all;
}

bool FolderWatcher::watch(const std::vector<std::string>& roots) {
  if (fd_ < 0) {
    roots_ = roots;
    complete_ = false;
    return false;
  }
  // A different root list drops every watch and starts over with all roots counted as missing.
  if (roots != roots_) {
    std::lock_guard guard(lock_);
    for (const auto& [wd, folder] : folders_) inotify_rm_watch(fd_, wd);
    folders_.clear();
    roots_ = roots;
    missing_.assign(roots.begin(), roots.end());
  }
  // A folder made later that could not join: walk every root again.
  if (subfolderMissed_.exchange(false)) missing_.assign(roots_.begin(), roots_.end());
  // Only what is not watched yet is tried (again); adding a folder that is
  // already watched is harmless.
  std::vector<std::string> still;
  for (const auto& root : missing_)
    if (!addTree(root, true)) still.push_back(root);
  missing_ = std::move(still);
  complete_ = missing_.empty();
  return complete_;
}

void FolderWatcher::run() {
  alignas(inotify_event) char buffer[64 * 1024];
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (true) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any activity on the wake pipe means the destructor wants the thread to stop.
    if (fds[1].revents) return;
    bool changed = false;
    while (true) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      // The descriptor is non-blocking, so this inner loop drains every queued event and stops
      // when none is left.
      if (n <= 0) break;
      for (char* p = buffer; p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        // Each record is a fixed header followed by len bytes of name.
        p += sizeof(inotify_event) + event->len;
        changed = true;
        // The kernel sends IN_IGNORED once a watch is gone, so its descriptor leaves the map.
        if (event->mask & IN_IGNORED) {
          std::lock_guard guard(lock_);
          folders_.erase(event->wd);
          continue;
        }
        // A new folder (made, or moved in) joins the watch with what it holds.
        if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len) {
          std::string parent;
          {
            std::lock_guard guard(lock_);
            auto it = folders_.find(event->wd);
            if (it != folders_.end()) parent = it->second;
          }
          if (!parent.empty() && !addTree(parent + "/" + event->name, false)) {
            subfolderMissed_ = true;
            complete_ = false;
          }
        }
      }
    }
    // onChange runs once per drained batch, not once per event.
    if (changed && onChange_) onChange_();
  }
}

}  // namespace brimvale
