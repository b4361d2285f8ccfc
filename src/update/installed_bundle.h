#pragma once
// An installed Brimvale bundle: a folder holding bin/brimvale,
// bin/brimvale-cli, share/ and bundle.json, a JSON object whose "identifier"
// and "version" name the application and its version.

#include <optional>
#include <string>

namespace brimvale {

// The identifier expected when the running bundle names none.
inline constexpr const char* kDefaultBundleIdentifier = "com.zubrik.kestrune";

struct InstalledBundle {
  std::string path;                       // the bundle folder
  std::optional<std::string> identifier;  // "identifier" when it is a string
  std::optional<std::string> version;     // "version" when it is a string

  // The bundle at folder: nothing unless folder is a real folder holding a
  // regular bundle.json. An unreadable or malformed bundle.json names nothing.
  static std::optional<InstalledBundle> read(const std::string& folder);
  // The bundle a program runs from: the folder above the program's bin/.
  static std::optional<InstalledBundle> forProgram(const std::string& programPath);
};

}  // namespace brimvale
