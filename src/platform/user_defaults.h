#pragma once
// The user-defaults store: one JSON object of keys in a file, read leniently
// (a missing or malformed file is an empty store) and written atomically.
//
// A file that is there but cannot be read as settings (it does not parse, or
// it is above kMaxFileBytes and is refused without being read) is never
// replaced or deleted: it is renamed aside at once ("defaults.json.unreadable",
// or ".unreadable-2" and on when that name is taken), problem() says why and
// keptAside() names the copy, and the settings start empty and are written as
// usual. When the rename fails the file is left as it is: keys set meanwhile
// are kept in memory, and only a change of the connections ("aiConnections")
// replaces it, after copying it to a free ".unreadable" name. A read-only
// store never renames anything.

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brimvale {

class UserDefaults {
 public:
  // The file ~/.config/Brimvale/defaults.json under a home.
  static UserDefaults forHome(const std::string& home);
  // A few connections with their settings take a few KiB.
  static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;
  explicit UserDefaults(std::string path, bool readOnly = false);

  std::optional<nlohmann::ordered_json> value(const std::string& key) const;
  std::string string(const std::string& key, const std::string& fallback) const;
  bool boolean(const std::string& key, bool fallback) const;
  // Stores and writes the file; false when it was not written (kept in memory).
  bool set(const std::string& key, nlohmann::ordered_json value);

  const std::string& path() const { return path_; }

  // One line naming the file, where it stopped parsing and what became of it,
  // from the start until the next successful write; none otherwise.
  const std::optional<std::string>& problem() const { return problem_; }
  // Where the unreadable file found at start was moved; none when there was
  // none (or it could not be moved).
  const std::optional<std::string>& keptAside() const { return keptAside_; }

 private:
  void reload();
  void keepAside();
  std::string path_;
  bool readOnly_;
  std::optional<std::string> problem_;
  std::optional<std::string> keptAside_;
  bool holding_ = false;  // the unreadable file is still in place
  nlohmann::ordered_json values_ = nlohmann::ordered_json::object();
};

}  // namespace brimvale
