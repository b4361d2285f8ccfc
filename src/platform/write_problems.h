#pragma once
// The writes of the user's files that failed and have not succeeded since:
// the settings file, the icon photos and the exchange files. Whoever writes
// one reports each outcome; a later success of the same kind clears it. The
// views show the first failing kind where the user looks.
//
// Main loop only; observers run right after a change.

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "platform/observer_list.h"

namespace brimvale {

class WriteProblems {
 public:
  enum class Kind { settings, photo, exchange };

  struct Failure {
    Kind kind;
    std::string folder;  // where the write went
    bool operator==(const Failure&) const = default;
  };

  // One write's outcome; observers hear of it only when the state changed.
  void report(Kind kind, bool succeeded, const std::string& folder);
  // The failing write that matters most (settings, then photos, then the
  // exchange files); none when every kind's last write succeeded.
  std::optional<Failure> first() const;

  int addObserver(std::function<void()> observer) { return observers_.add(std::move(observer)); }
  void removeObserver(int token) { observers_.remove(token); }

 private:
  std::array<std::optional<std::string>, 3> failing_;  // folder per kind
  ObserverList<> observers_;
};

}  // namespace brimvale
