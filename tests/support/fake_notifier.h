#pragma once
// A notifier that keeps what it was asked to send.

#include <vector>

#include "platform/notifier.h"

namespace brimvale::test {

class FakeNotifier : public Notifier {
 public:
  bool send(const Notification& notification) override {
    sent.push_back(notification);
    return available;
  }
  std::vector<Notification> sent;
  bool available = true;
};

}  // namespace brimvale::test
