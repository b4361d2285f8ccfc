/*
 * Builds the inputs and probes for the updater tests. tarballBytes turns TarEntry records into
 * gzip-compressed pax tar bytes in memory, and bundleEntries gives the entry list of a release
 * bundle folder for it. installBundle writes the bundle that counts as already installed. treeOf
 * and namesStartingWith read results back, so a test can compare a folder before and after an
 * update and look for leftover temporary items. Entries are written in the order given, so a test
 * decides whether an odd entry comes before or after the good ones.
 */
#pragma once
// Release tarballs written with libarchive, so a test can put in exactly the
// entries it needs (hostile ones included), and fake bundles whose
// bin/brimvale is a tiny shell script that leaves a marker when started.

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace brimvale::test {

// One archive entry as plain data. The factories set each kind's default mode; chardev and fifo
// have no factory and are built with aggregate initialisation.
struct TarEntry {
  enum class Kind { file, dir, symlink, hardlink, chardev, fifo };
  std::string name;
  Kind kind = Kind::file;
  std::string content;  // file contents, or the link target
  // Permission bits for archive_entry_set_perm; special bits such as 04755 survive into the
  // archive, so extraction can be checked for dropping them.
  mode_t mode = 0644;

  static TarEntry file(std::string name, std::string content, mode_t mode = 0644) {
    return {std::move(name), Kind::file, std::move(content), mode};
  }
  static TarEntry dir(std::string name) { return {std::move(name), Kind::dir, "", 0755}; }
  static TarEntry symlink(std::string name, std::string target) {
    return {std::move(name), Kind::symlink, std::move(target), 0777};
  }
  // The target is a path inside the archive, or any path a test supplies. No data follows the
  // header, because only file entries get data written below.
  static TarEntry hardlink(std::string name, std::string target) {
    return {std::move(name), Kind::hardlink, std::move(target), 0644};
  }
};

// A gzip-compressed tar archive (pax format) of the entries, in order.
inline std::string tarballBytes(const std::vector<TarEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // 64 << 20 is 67,108,864 bytes (64 MiB), the most archive this helper can hold;
  // archive_write_open_memory stores the count of bytes written into used.
  std::vector<char> buffer(std::size_t{64} << 20);
  size_t used = 0;
  if (archive_write_open_memory(a, buffer.data(), buffer.size(), &used) != ARCHIVE_OK) {
    throw std::runtime_error("archive_write_open_memory");
  }
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.mode);
    // A fixed modification time keeps entry headers from depending on when the test runs.
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.kind) {
      case TarEntry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // Only regular files announce a size, and it matches the content written after the header.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::Kind::dir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case TarEntry::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case TarEntry::Kind::hardlink:
        // A tar hard link is a regular-file header carrying a link name instead of data.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case TarEntry::Kind::chardev:
        archive_entry_set_filetype(entry, AE_IFCHR);
        // A device entry needs a device number in its header; the tests only need such an entry to
        // exist.
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case TarEntry::Kind::fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    if (archive_write_header(a, entry) != ARCHIVE_OK) {
      throw std::runtime_error(std::string("archive_write_header: ") + archive_error_string(a));
    }
    // Empty files and every other kind get no data written, so a zero-length write is never
    // issued.
    if (e.kind == TarEntry::Kind::file && !e.content.empty()) {
      archive_write_data(a, e.content.data(), e.content.size());
    }
    archive_entry_free(entry);
  }
  // Closing flushes the gzip trailer into the buffer, so used is final only after this call; that
  // is why the string is built last.
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

// Options for bundleEntries; the two flags drop the manifest's identifier or the program, so tests
// can build releases missing either.
struct FakeBundle {
  std::string identifier = "com.zubrik.kestrune";
  std::string version = "2.0.0";
  std::string marker;  // where the started bin/brimvale writes its version
  bool withIdentifier = true;
  bool withProgram = true;
};

// The entries of a bundle folder called folder.
inline std::vector<TarEntry> bundleEntries(const std::string& folder, const FakeBundle& b) {
  // Values are concatenated into the JSON as they are; with withIdentifier false the manifest is
  // just {"version": "2.0.0"} for the default version.
  std::string manifest = "{";
  if (b.withIdentifier) manifest += "\"identifier\": \"" + b.identifier + "\", ";
  manifest += "\"version\": \"" + b.version + "\"}\n";
  std::vector<TarEntry> entries = {
      TarEntry::dir(folder),
      TarEntry::file(folder + "/bundle.json", manifest),
      TarEntry::dir(folder + "/bin"),
      TarEntry::dir(folder + "/share"),
      TarEntry::file(folder + "/share/notes.txt", "release " + b.version + "\n"),
  };
  // The script writes "started <version>" to marker, so a test can tell that the new bundle's
  // program was the one launched. The relative link beside it shows whether links survive an
  // install.
  if (b.withProgram) {
    entries.push_back(TarEntry::file(
        folder + "/bin/brimvale",
        "#!/bin/sh\necho \"started " + b.version + "\" > '" + b.marker + "'\n", 0755));
    entries.push_back(TarEntry::symlink(folder + "/bin/brimvale-link", "brimvale"));
  }
  return entries;
}

// Writes an installed bundle at path (version 1.0.0 unless told otherwise).
inline void installBundle(const std::string& path, const std::string& version = "1.0.0",
                          const std::string& identifier = "com.zubrik.kestrune") {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(path) / "bin");
  fs::create_directories(fs::path(path) / "share");
  std::ofstream(fs::path(path) / "bundle.json")
      << "{\"identifier\": \"" << identifier << "\", \"version\": \"" << version << "\"}\n";
  // The old program only exits, so launching it leaves no marker.
  std::ofstream(fs::path(path) / "bin/brimvale") << "#!/bin/sh\nexit 0\n";
  fs::permissions(fs::path(path) / "bin/brimvale", fs::perms(0755));
  // No release from bundleEntries contains old-only.txt, so its absence after an install shows the
  // old tree was replaced rather than merged into.
  std::ofstream(fs::path(path) / "share/old-only.txt") << "from " << version << "\n";
}

// Every file, folder and link below root with its contents or target, for
// comparing a tree before and after.
inline std::map<std::string, std::string> treeOf(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  std::error_code ec;
  // A missing root gives an empty map instead of an error, and an error during the walk ends it
  // early through ec.
  if (!fs::exists(root, ec)) return tree;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Keys are relative to root, e.g. root/bin/brimvale becomes bin/brimvale, so trees taken under
    // different roots compare equal.
    const auto rel = it->path().lexically_relative(root).string();
    // Symlinks are tested first and not followed, so a link is recorded as "-> target" rather than
    // as what it points to; directories map to "/".
    if (it->is_symlink()) {
      tree[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[rel] = "/";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      tree[rel] = s.str();
    }
  }
  return tree;
}

// Names directly in dir that start with prefix.
inline std::vector<std::string> namesStartingWith(const std::string& dir,
                                                  const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing dir sets ec and yields an empty list rather than throwing.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const auto name = e.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

}  // namespace brimvale::test
