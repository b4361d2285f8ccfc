#pragma once
// The observers of one published value: added with a token, removed by it,
// called in the order they were added. Main-loop only, like the state it
// announces. An observer may remove itself (or another) while being called.

#include <functional>
#include <map>
#include <utility>

namespace brimvale {

template <typename... Args>
class ObserverList {
 public:
  using Observer = std::function<void(Args...)>;

  int add(Observer observer) {
    int token = next_++;
    observers_.emplace(token, std::move(observer));
    return token;
  }
  void remove(int token) { observers_.erase(token); }
  bool empty() const { return observers_.empty(); }

  void notify(Args... args) const {
    // A copy, so observers added or removed during the call do not disturb it.
    auto snapshot = observers_;
    for (auto& [token, observer] : snapshot) {
      if (observers_.count(token)) observer(args...);
    }
  }

 private:
  std::map<int, Observer> observers_;
  int next_ = 1;
};

}  // namespace brimvale
