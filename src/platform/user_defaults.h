#pragma once
// The user-defaults store: one JSON object of keys in a file, read leniently
// (a missing or malformed file is an empty store) and written atomically.
//
// A file that is there but does not parse is not silently replaced: problem()
// says where it breaks, and the file is left as it is until a connection
// changes ("aiConnections" is set). Other keys set meanwhile are kept in
// memory. When a connection change finally writes the file, the unreadable
// one is kept beside it as "defaults.json.unreadable". A file above
// kMaxFileBytes is such a file too, refused without being read.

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
  // Stores and writes the file; false when the write failed (kept in memory).
  bool set(const std::string& key, nlohmann::ordered_json value);

  const std::string& path() const { return path_; }

  // One line naming the file and where it stopped parsing, while the file on
  // disk is one that could not be read; none otherwise.
  const std::optional<std::string>& problem() const { return problem_; }

 private:
  void reload();
  std::string path_;
  bool readOnly_;
  std::optional<std::string> problem_;
  nlohmann::ordered_json values_ = nlohmann::ordered_json::object();
};

}  // namespace brimvale
