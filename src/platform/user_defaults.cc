#include "platform/user_defaults.h"

#include <algorithm>
#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/capped_file.h"
#include "platform/paths.h"

namespace brimvale {

UserDefaults UserDefaults::forHome(const std::string& home) {
  return UserDefaults(paths::defaultsFile(home));
}

UserDefaults::UserDefaults(std::string path, bool readOnly)
    : path_(std::move(path)), readOnly_(readOnly) {
  reload();
  if (problem_ && !readOnly_) keepAside();
}

namespace {

// "line L, column C" of a byte offset (counted from 0) in text.
std::string positionOf(const std::string& text, size_t offset) {
  offset = std::min(offset, text.size());
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

}  // namespace

void UserDefaults::reload() {
  values_ = nlohmann::ordered_json::object();
  problem_.reset();
  holding_ = false;
  auto bytes = readCappedFile(path_, kMaxFileBytes);
  if (!bytes) {
    if (isFileProblem(bytes.error(), FileProblem::tooLarge)) {
      problem_ = bytes.error().description + "; settings start empty and the file is left as it is";
      holding_ = true;
    }
    return;
  }
  std::string where;
  try {
    auto parsed = nlohmann::ordered_json::parse(*bytes);
    if (parsed.is_object()) {
      values_ = std::move(parsed);
      return;
    }
    where = positionOf(*bytes, 0) + ": not a JSON object";
  } catch (const nlohmann::json::parse_error& e) {
    // e.byte counts from 1 and points just past the offending character.
    where =
        positionOf(*bytes, e.byte > 0 ? static_cast<size_t>(e.byte - 1) : 0) + ": not valid JSON";
  } catch (const nlohmann::json::exception&) {
    // A number too large for a double ("1e400") is valid JSON text that the
    // parser still refuses, without a position.
    where = "a number out of range";
  }
  problem_ = path_ + ": " + where + "; settings start empty and the file is left as it is";
  holding_ = true;
}

namespace {

// A name beside `path` that nothing uses yet: an earlier damaged file kept
// there is never overwritten. None when a hundred are taken.
std::optional<std::string> freeAsideName(const std::string& path) {
  std::error_code ec;
  std::string aside = path + ".unreadable";
  for (int n = 2; std::filesystem::exists(aside, ec) || ec; ++n) {
    if (n > 100) return std::nullopt;
    aside = path + ".unreadable-" + std::to_string(n);
  }
  return aside;
}

}  // namespace

void UserDefaults::keepAside() {
  const std::optional<std::string> aside = freeAsideName(path_);
  if (!aside) return;
  std::error_code ec;
  std::filesystem::rename(path_, *aside, ec);
  if (ec) return;
  keptAside_ = aside;
  holding_ = false;
  problem_ = problem_->substr(0, problem_->rfind("; settings start empty")) +
             "; settings start empty and the file was kept as " + *aside;
}

std::optional<nlohmann::ordered_json> UserDefaults::value(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

std::string UserDefaults::string(const std::string& key, const std::string& fallback) const {
  auto v = value(key);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

bool UserDefaults::boolean(const std::string& key, bool fallback) const {
  auto v = value(key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

bool UserDefaults::set(const std::string& key, nlohmann::ordered_json value) {
  values_[key] = std::move(value);
  if (readOnly_) return true;
  if (holding_) {
    // The user's connections may still be in the unreadable file; only their
    // own change of a connection replaces it, and a copy of it is kept.
    // Until then a change lives in memory only: not written.
    if (key != "aiConnections") return false;
    const std::optional<std::string> aside = freeAsideName(path_);
    if (!aside) return false;
    std::error_code ec;
    std::filesystem::copy_file(path_, *aside, ec);
    if (ec) return false;
  }
  auto folder = std::filesystem::path(path_).parent_path().string();
  if (!createDirectories(folder)) return false;
  const std::string text =
      values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (!writeFileAtomically(path_, text, 0600)) return false;
  problem_.reset();
  holding_ = false;
  return true;
}

}  // namespace brimvale
