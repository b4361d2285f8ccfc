#pragma once
// Telling the user something outside the application's windows: the
// desktop's notification service. The decision of what to say lives above
// (collection/limit_notifications.h); implementations only deliver.

#include <string>

namespace brimvale {

struct Notification {
  std::string summary;  // the one line every notification service shows
  std::string body;     // a second line, may be empty
  bool operator==(const Notification&) const = default;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // False when the notification could not be handed over (no service).
  virtual bool send(const Notification& notification) = 0;
};

}  // namespace brimvale
