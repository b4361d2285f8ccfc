/*
 * Extracts a gzip-compressed tar into an existing folder with libarchive, checking each entry's
 * header before anything of it is written. An entry's path is split into components, refused when
 * absolute or holding "..", and rewritten as an absolute path under the canonical destination.
 * Hard-link targets are rebased under that root, symbolic links must pass linkStaysInside, and any
 * type other than file or folder is refused. Declared file sizes are summed against the limits
 * before data is copied block by block, and the first refusal or error ends the extraction with a
 * message.
 */
#include "update/tarball.h"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace brimvale {

namespace {

// Deleters for unique_ptr, so the reader and the writer are freed on every return path.
struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// The components of a relative path, without "." and empty ones.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Running while start <= size also takes the piece after the last slash; "./a//b/" gives {"a",
  // "b"}.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

bool hasDotDot(const std::vector<std::string>& parts) {
  for (const auto& p : parts) {
    if (p == "..") return true;
  }
  return false;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const auto& p : parts) {
    if (!path.empty()) path += '/';
    path += p;
  }
  return path;
}

// A name fit for a message: bounded, without control characters.
std::string shown(const char* name) {
  std::string text = name ? name : "";
  // Bytes below 0x20 and DEL become '?', so an entry name cannot break the line of the message it
  // is shown in.
  if (text.size() > 200) text = text.substr(0, 200) + "…";
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text;
}

std::string unsafe(const char* name) {
  return "압축 파일에 안전하지 않은 항목이 있습니다: " + shown(name);
}

std::string failed(archive* a) {
  const char* reason = archive_error_string(a);
  return std::string("압축 파일을 풀지 못했습니다: ") + (reason ? reason : "알 수 없는 오류");
}

// A symbolic link stays inside when its target is relative, climbs only at
// its start, and climbs no higher than the folder the link sits in. Every
// link is checked so, and nothing is written through a link, so following a
// chain of them never leaves the tree either.
bool linkStaysInside(const std::vector<std::string>& linkParts, const std::string& target) {
  // With the link at "a/b/l" (two folders deep), "../../x" climbs 2 and passes, "../../../x"
  // climbs 3 and is refused, and "x/../y" is refused because it climbs after descending.
  if (target.empty() || target.front() == '/') return false;
  const auto parts = components(target);
  std::size_t climbs = 0;
  bool descended = false;
  for (const auto& p : parts) {
    if (p == "..") {
      if (descended) return false;
      ++climbs;
    } else {
      descended = true;
    }
  }
  // The link's depth is the count of folders above it; a link at the top has depth 0, so any ".."
  // refuses it.
  const std::size_t depth = linkParts.empty() ? 0 : linkParts.size() - 1;
  return climbs <= depth;
}

}  // namespace

std::optional<std::string> extractTarball(const std::string& archivePath, const std::string& dest,
                                          const TarballLimits& limits) {
  std::error_code ec;
  // canonical resolves links in dest and fails when it is missing, so every rewritten path starts
  // from a real absolute folder.
  const std::string root = std::filesystem::canonical(dest, ec).string();
  if (ec) return "압축을 풀 폴더가 없습니다: " + ec.message();

  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  // Either allocation can fail; both are needed before anything is read.
  if (!in || !out) return std::string("압축 파일을 풀지 못했습니다: 메모리 부족");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Owners, permissions beyond the umask, ACLs and attributes are not taken
  // from the archive; nothing is written through a symbolic link.
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                     ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_NO_OVERWRITE);
  // Reads the archive in 64 KiB blocks.
  if (archive_read_open_filename(in.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return failed(in.get());
  }

  std::uint64_t total = 0;
  std::size_t entries = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // A header with a warning is still used; any other status, a truncated archive included, ends
    // the extraction.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return failed(in.get());
    // Counted before any other check, so skipped "." entries count toward the limit too.
    if (++entries > limits.maxEntries) return std::string("압축 파일의 항목이 너무 많습니다");

    const char* name = archive_entry_pathname(entry);
    // A missing name is refused as well; shown turns the null into empty text.
    if (!name || name[0] == '/') return unsafe(name);
    const auto parts = components(name);
    if (hasDotDot(parts)) return unsafe(name);
    // A name that reduces to nothing, such as "./", is skipped without writing.
    if (parts.empty()) continue;  // the archive's own "." folder

    const char* hardlink = archive_entry_hardlink(entry);
    const mode_t type = archive_entry_filetype(entry);
    if (hardlink) {
      // Hard-link targets follow the same rules as names; one that reduces to nothing would name
      // the root itself.
      if (hardlink[0] == '/' || hasDotDot(components(hardlink)) ||
          components(hardlink).empty()) {
        return unsafe(name);
      }
      // Rebased like the pathname, so the writer links to the copy just extracted under root.
      archive_entry_set_hardlink(entry, (root + "/" + joined(components(hardlink))).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !linkStaysInside(parts, target)) return unsafe(name);
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return unsafe(name);  // devices, pipes, sockets
    }
    // Only regular files carry data of their own; hard links share it. Negative sizes add nothing.
    // With the default 1 GiB, the entry that lifts the sum past 2^30 bytes stops extraction before
    // it is written.
    if (type == AE_IFREG && !hardlink) {
      const la_int64_t size = archive_entry_size(entry);
      if (size > 0) total += static_cast<std::uint64_t>(size);
      if (total > limits.maxBytes) return std::string("압축 파일이 너무 큽니다");
    }
    // The entry is written at an absolute path under root, independent of the working directory.
    archive_entry_set_pathname(entry, (root + "/" + joined(parts)).c_str());

    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return failed(out.get());
    // Blocks are written at the offsets the reader reports.
    if (type == AE_IFREG && !hardlink) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int d = archive_read_data_block(in.get(), &block, &size, &offset);
        if (d == ARCHIVE_EOF) break;
        if (d != ARCHIVE_OK && d != ARCHIVE_WARN) return failed(in.get());
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
          return failed(out.get());
        }
      }
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return failed(out.get());
  }
  // Closing the writer finishes its deferred work; a failure there fails the whole extraction.
  if (archive_write_close(out.get()) != ARCHIVE_OK) return failed(out.get());
  return std::nullopt;
}

}  // namespace brimvale
