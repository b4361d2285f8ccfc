#pragma once
// The exchange folder shared with the widget host: locating it, and writing
// and reading "snapshot.json", "widget-data.json" and "widget-config.json".
// Writes are atomic, so a reader sees either the old or the new file.
// Reads are capped (kMaxFileBytes): the files are plain files in the home
// that anything running as the user can replace.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/usage_snapshot.h"
#include "model/widget_payload.h"
#include "platform/result.h"

namespace brimvale {

class SnapshotIO {
 public:
  // The home recorded in the user database (not $HOME when that differs).
  static std::string realHome();

  // The folder under home; migrates the legacy folder when only it exists.
  static std::string directory(const std::string& home);

  // Written atomically into the folder (created when missing).
  static Result<> save(const std::string& home, const UsageSnapshot& snapshot);
  static Result<> savePayload(const std::string& home, const WidgetPayload& payload);
  static Result<> saveWidgetConfigs(const std::string& home, const WidgetConfigs& configs);

  // A payload of every tool with years of days is far below this; a file
  // above it is refused unread.
  static constexpr std::size_t kMaxFileBytes = std::size_t{8} << 20;
  // The widget settings are a few lines.
  static constexpr std::size_t kMaxConfigBytes = std::size_t{1} << 20;

  // Absent on any failure (missing, above the cap, truncated, malformed,
  // missing key).
  static std::optional<UsageSnapshot> load(const std::string& home);
  static std::optional<WidgetPayload> loadPayload(const std::string& home);
  // The same with the reason of a failure; a file above the cap fails with
  // an error for which isFileProblem(error, FileProblem::tooLarge) holds.
  static Result<WidgetPayload> readPayload(const std::string& home);
  // The snapshot of one source (its raw value, "claudeCode") from
  // "widget-data.json", decoding nothing else of the file.
  static Result<UsageSnapshot> readSource(const std::string& home, std::string_view source);
  // The same from a payload's text (for the fuzzers).
  static std::optional<UsageSnapshot> decodeSource(std::string_view text, std::string_view source);
  // Never fails: missing parts take their defaults.
  static WidgetConfigs loadWidgetConfigs(const std::string& home);

  // The encodings the files use (sorted keys, ISO 8601 times).
  static std::string encodeSnapshot(const UsageSnapshot& snapshot);
  static std::string encodePayload(const WidgetPayload& payload);
};

}  // namespace brimvale
