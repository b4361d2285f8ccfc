#pragma once

#include <string>
#include <vector>

#include "connections/ai_connection.h"

namespace brimvale {

class UserDefaults;

// The connections, kept under the defaults key "aiConnections".
class ConnectionStore {
 public:
  explicit ConnectionStore(UserDefaults& defaults) : defaults_(defaults) {}
  // Stored order; entries that cannot be decoded are skipped.
  std::vector<AIConnection> load() const;
  // False when the list could not be written (it is kept in memory).
  bool save(const std::vector<AIConnection>& connections);
  // The settings file the list is kept in.
  const std::string& path() const;

 private:
  UserDefaults& defaults_;
};

}  // namespace brimvale
