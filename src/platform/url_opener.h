#pragma once
// Opening an address in the user's browser.

#include <functional>
#include <string>

#include "platform/observer_list.h"

namespace brimvale {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // False when nothing could be started.
  virtual bool open(const std::string& url) = 0;
};

// Runs "xdg-open" with the address (detached; its output is discarded).
class XdgUrlOpener : public UrlOpener {
 public:
  bool open(const std::string& url) override;
};

// Passes addresses on to another opener and remembers whether the last one
// could be opened, so a view can say at once that no browser started.
// Main loop only, like the login that opens them.
class ReportingUrlOpener : public UrlOpener {
 public:
  explicit ReportingUrlOpener(UrlOpener& inner) : inner_(inner) {}
  bool open(const std::string& url) override;
  bool lastFailed() const { return lastFailed_; }
  // Observers run after every open.
  int addObserver(std::function<void()> observer) { return observers_.add(std::move(observer)); }
  void removeObserver(int token) { observers_.remove(token); }

 private:
  UrlOpener& inner_;
  bool lastFailed_ = false;
  ObserverList<> observers_;
};

}  // namespace brimvale
