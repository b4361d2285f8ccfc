/*
 * Reads a bundle's bundle.json into an InstalledBundle and finds the bundle a program runs from.
 * read refuses a folder or manifest that is itself a symbolic link, reads at most 64 KiB, and
 * fills only the string members it finds. forProgram tries the folder above the program's bin/
 * first, then that folder's share/brimvale/ manifest.
 */
#include "update/installed_bundle.h"

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

namespace brimvale {

namespace fs = std::filesystem;

namespace {

// Largest manifest read; one byte more is requested so a longer file can be recognised.
constexpr std::size_t kMaxManifestBytes = 64 * 1024;

std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<InstalledBundle> InstalledBundle::read(const std::string& folder) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder is refused; on an error the status
  // is not a directory and nothing is returned.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return std::nullopt;
  const fs::path manifest = fs::path(folder) / "bundle.json";
  // A link could name a file anywhere; a bundle's manifest is its own file.
  if (!fs::is_regular_file(fs::symlink_status(manifest, ec))) return std::nullopt;

  InstalledBundle bundle;
  bundle.path = folder;
  std::ifstream in(manifest, std::ios::binary);
  std::string text(kMaxManifestBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  // An oversized manifest still yields a bundle, holding only its path.
  if (text.size() > kMaxManifestBytes) return bundle;
  // With exceptions off, malformed text parses to a discarded value, which is not an object, so
  // every member stays empty.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_object()) {
    bundle.identifier = stringMember(json, "identifier");
    bundle.version = stringMember(json, "version");
    bundle.packageManager = stringMember(json, "packageManager");
  }
  return bundle;
}

std::optional<InstalledBundle> InstalledBundle::forProgram(const std::string& programPath) {
  if (programPath.empty()) return std::nullopt;
  const fs::path bin = fs::path(programPath).parent_path();
  // For "/opt/brimvale/bin/brimvale" the prefix is "/opt/brimvale"; for "/usr/bin/brimvale" it is
  // "/usr", so /usr/bundle.json is tried and then /usr/share/brimvale/bundle.json.
  if (bin.filename() != "bin") return std::nullopt;
  const fs::path prefix = bin.parent_path();
  if (auto bundle = read(prefix.string())) return bundle;
  auto packaged = read((prefix / "share/brimvale").string());
  // Without a package manager's name it is no installation we know.
  if (!packaged || !packaged->packageManager) return std::nullopt;
  // The path names the installation prefix, not the folder the manifest was found in.
  packaged->path = prefix.string();
  return packaged;
}

}  // namespace brimvale
