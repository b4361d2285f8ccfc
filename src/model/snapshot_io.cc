/*
 * Keeps the exchange folder's JSON files in step with the in-memory usage models. Each save
 * encodes to compact JSON, decodes the bytes again as a check, and only then writes atomically.
 * Each read goes through readCappedFile and a decoder that turns any JSON error into an absent
 * value or a "not readable" error. Every path is built from directory(), which resolves the
 * current folder and first moves a legacy folder into place. readSource takes one source of the
 * payload file through a filtering parse instead of decoding the whole payload.
 */
#include "model/snapshot_io.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/atomic_file.h"
#include "platform/capped_file.h"
#include "platform/paths.h"

namespace brimvale {
namespace {

constexpr const char* kSnapshotFile = "snapshot.json";
constexpr const char* kPayloadFile = "widget-data.json";
constexpr const char* kConfigFile = "widget-config.json";

// lstat does not follow links, so a symbolic link counts as present even when its target is gone.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Text that is not UTF-8 is written with U+FFFD in place of each bad
// sequence instead of making the encoder throw.
std::string dumpJSON(const nlohmann::json& json) {
  // An indent of -1 gives compact one-line output.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

template <typename T>
std::optional<T> decode(const std::string& bytes) {
  // A syntax error and a failed conversion both end up here as nullopt, and so does the bad-time
  // error raised by the from_json functions; other exceptions pass through.
  try {
    return nlohmann::json::parse(bytes).get<T>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// Writes the encoded bytes only when readBack accepts them: a file the
// widgets cannot read (a number that is no number is written as null) must
// not replace a good one.
template <typename Encode, typename ReadBack>
Result<> writeInFolder(const std::string& home, const char* file, const Encode& encode,
                       const ReadBack& readBack, bool folderMustExist) {
  std::string bytes;
  try {
    // Any std::exception thrown while encoding becomes an error that names the file, and nothing
    // is written.
    bytes = encode();
  } catch (const std::exception& e) {
    return Error{"SnapshotIO", 1, std::string(file) + ": not written: " + e.what()};
  }
  if (!readBack(bytes))
    return Error{"SnapshotIO", 1,
                 std::string(file) + ": not written: the new content does not read back"};
  std::string folder = SnapshotIO::directory(home);
  // A failed createDirectories is returned only when folderMustExist; otherwise the write is still
  // tried, and its own error, if any, is returned.
  if (auto made = createDirectories(folder); !made && folderMustExist) return made;
  return writeFileAtomically(folder + "/" + file, bytes);
}

Error malformed(const char* file) {
  return Error{"SnapshotIO", 1, std::string(file) + ": not readable"};
}

template <typename T>
Result<T> readJSON(const std::string& home, const char* file) {
  auto bytes = readCappedFile(SnapshotIO::directory(home) + "/" + file, SnapshotIO::kMaxFileBytes);
  // A read failure keeps its own error, so a file over the cap stays recognisable; a decode
  // failure becomes the generic malformed error.
  if (!bytes) return bytes.error();
  auto decoded = decode<T>(*bytes);
  if (!decoded) return malformed(file);
  return std::move(*decoded);
}

template <typename T>
std::optional<T> valueOf(Result<T> result) {
  // The error is dropped here; callers that need the reason use the Result form.
  if (!result) return std::nullopt;
  return std::move(result).value();
}

}  // namespace

std::string SnapshotIO::realHome() { return paths::realHome(); }

std::string SnapshotIO::directory(const std::string& home) {
  const std::string current = paths::exchangeFolder(home);
  // The current folder wins whenever it exists, so a leftover legacy folder is ignored once both
  // are present.
  if (exists(current)) return current;
  const std::string legacy = paths::legacyExchangeFolder(home);
  if (exists(legacy)) {
    std::rename(legacy.c_str(), current.c_str());  // failure is harmless
    // After a failed rename, current still does not exist and the legacy path is returned, so
    // reads keep working from the old folder.
    return exists(current) ? current : legacy;
  }
  // When neither folder exists, the current path is returned without creating it; the save
  // functions create it.
  return current;
}

std::string SnapshotIO::encodeSnapshot(const UsageSnapshot& snapshot) {
  return dumpJSON(nlohmann::json(snapshot));
}

std::string SnapshotIO::encodePayload(const WidgetPayload& payload) {
  return dumpJSON(nlohmann::json(payload));
}

Result<> SnapshotIO::save(const std::string& home, const UsageSnapshot& snapshot) {
  return writeInFolder(
      home, kSnapshotFile, [&] { return encodeSnapshot(snapshot); },
      [](const std::string& bytes) { return decode<UsageSnapshot>(bytes).has_value(); }, true);
}

Result<> SnapshotIO::savePayload(const std::string& home, const WidgetPayload& payload) {
  return writeInFolder(
      home, kPayloadFile, [&] { return encodePayload(payload); },
      [](const std::string& bytes) { return decode<WidgetPayload>(bytes).has_value(); }, true);
}

Result<> SnapshotIO::saveWidgetConfigs(const std::string& home, const WidgetConfigs& configs) {
  // The check here only asks whether the bytes are syntactically valid JSON, not whether fromJSON
  // accepts their shape. A folder that cannot be created does not stop the write attempt.
  return writeInFolder(
      home, kConfigFile, [&] { return dumpJSON(configs.toJSON()); },
      [](const std::string& bytes) { return nlohmann::json::accept(bytes); }, false);
}

std::optional<UsageSnapshot> SnapshotIO::load(const std::string& home) {
  return valueOf(readJSON<UsageSnapshot>(home, kSnapshotFile));
}

std::optional<WidgetPayload> SnapshotIO::loadPayload(const std::string& home) {
  return valueOf(readPayload(home));
}

Result<WidgetPayload> SnapshotIO::readPayload(const std::string& home) {
  return readJSON<WidgetPayload>(home, kPayloadFile);
}

std::optional<UsageSnapshot> SnapshotIO::decodeSource(std::string_view text,
                                                      std::string_view source) {
  // The parser drops every member but "sources" and, inside it, every source
  // but the one asked for, so nothing else is ever built.
  std::string member;  // the top-level member being read
  // In a parser callback, returning false for a key event drops that key and its value from the
  // result. Depth 1 is a key of the root object, and depth 2 with member equal to "sources" is a
  // source name. Example: for {"days":…,"sources":{"a":…,"b":…}} and source "b", only sources.b is
  // kept.
  const nlohmann::json::parser_callback_t keepOnlySource =
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event != nlohmann::json::parse_event_t::key) return true;
        if (depth == 1) {
          member = parsed.get<std::string>();
          return member == "sources";
        }
        if (depth == 2 && member == "sources") return parsed.get<std::string>() == source;
        return true;
      };
  try {
    const auto root = nlohmann::json::parse(text, keepOnlySource);
    const auto sources = root.find("sources");
    // A root that is not an object, or a "sources" value that is not an object, has no usable
    // source.
    if (sources == root.end() || !sources->is_object()) return std::nullopt;
    const auto found = sources->find(source);
    if (found == sources->end()) return std::nullopt;
    // Conversion errors inside the kept value throw json exceptions, which are caught below.
    return found->get<UsageSnapshot>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

Result<UsageSnapshot> SnapshotIO::readSource(const std::string& home, std::string_view source) {
  // Unlike readPayload, this never builds a WidgetPayload; the cap and the read errors are the
  // same.
  auto bytes = readCappedFile(directory(home) + "/" + kPayloadFile, kMaxFileBytes);
  if (!bytes) return bytes.error();
  auto snapshot = decodeSource(*bytes, source);
  if (!snapshot) return malformed(kPayloadFile);
  return std::move(*snapshot);
}

WidgetConfigs SnapshotIO::loadWidgetConfigs(const std::string& home) {
  auto bytes = readCappedFile(directory(home) + "/" + kConfigFile, kMaxConfigBytes);
  // A missing, unreadable or over-cap file gives default-constructed configs.
  if (!bytes) return {};
  // Parsing with exceptions off turns malformed text into a discarded value instead of throwing,
  // and that value is handed to fromJSON.
  return WidgetConfigs::fromJSON(nlohmann::json::parse(*bytes, nullptr, false));
}

}  // namespace brimvale
