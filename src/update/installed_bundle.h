#pragma once
// An installed Brimvale bundle: a folder holding bin/brimvale,
// bin/brimvale-cli, share/ and bundle.json, a JSON object whose "identifier"
// and "version" name the application and its version. A system package
// (Debian's brimvale) installs the programs in PREFIX/bin and its manifest as
// PREFIX/share/brimvale/bundle.json with "packageManager": its files belong
// to that package manager, which also updates them.

#include <optional>
#include <string>

namespace brimvale {

// The identifier expected when the running bundle names none.
inline constexpr const char* kDefaultBundleIdentifier = "com.zubrik.kestrune";

struct InstalledBundle {
  std::string path;                       // the bundle folder
  std::optional<std::string> identifier;  // "identifier" when it is a string
  std::optional<std::string> version;     // "version" when it is a string
  // "packageManager" when it is a string, e.g. "apt": the package manager,
  // not Brimvale, installs updates here.
  std::optional<std::string> packageManager;

  // The bundle at folder: nothing unless folder is a real folder holding a
  // regular bundle.json. An unreadable or malformed bundle.json names nothing.
  static std::optional<InstalledBundle> read(const std::string& folder);
  // The bundle a program runs from: the folder above the program's bin/, or
  // that folder as a package-managed prefix when its share/brimvale/
  // manifest names a package manager.
  static std::optional<InstalledBundle> forProgram(const std::string& programPath);
};

}  // namespace brimvale
