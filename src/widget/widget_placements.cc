/*
 * Reads and writes the list of placed widgets as a JSON object with a "widgets" array. load passes
 * each entry through placedFrom, which requires a known kind, a size that kind supports and
 * numeric x and y, and keeps the order of the file; save writes every field of each PlacedWidget
 * in a fixed key order through an atomic write.
 */
#include "widget/widget_placements.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"
#include "platform/capped_file.h"
#include "platform/paths.h"
#include "platform/utf8_text.h"

namespace brimvale {

namespace {

std::optional<int> intField(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // Positions far outside any desktop are damage, not a place.
  if (!(v > -1e6 && v < 1e6)) return std::nullopt;
  // Truncates toward zero: 12.7 becomes 12 and -3.5 becomes -3.
  return static_cast<int>(v);
}

std::optional<PlacedWidget> placedFrom(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto kind = entry.find("kind");
  auto size = entry.find("size");
  if (kind == entry.end() || !kind->is_string() || size == entry.end() || !size->is_string())
    return std::nullopt;
  const WidgetDeclaration* w = findWidget(kind->get<std::string>());
  auto family = widgetFamilyFromRaw(size->get<std::string>());
  if (!w || !family || !w->supports(*family)) return std::nullopt;
  auto x = intField(entry, "x");
  auto y = intField(entry, "y");
  if (!x || !y) return std::nullopt;
  PlacedWidget p{w->kind, *family, *x, *y, {}};
  auto screen = entry.find("screen");
  if (screen != entry.end() && screen->is_string()) p.screen = screen->get<std::string>();
  return p;
}

}  // namespace

std::vector<PlacedWidget> WidgetPlacements::load(const std::string& home) {
  std::vector<PlacedWidget> widgets;
  auto text = readCappedFile(paths::widgetsFile(home), kMaxFileBytes);
  if (!text) {
    if (isFileProblem(text.error(), FileProblem::tooLarge))
      std::fprintf(stderr, "brimvale-widgets: %s\n", displaySafe(text.error().description).c_str());
    return widgets;
  }
  // Parsing without exceptions gives a discarded value for malformed text, which is not an object,
  // so a broken file yields no widgets.
  const auto root = nlohmann::json::parse(*text, nullptr, false);
  if (!root.is_object()) return widgets;
  auto list = root.find("widgets");
  if (list == root.end() || !list->is_array()) return widgets;
  for (const auto& entry : *list)
    if (auto p = placedFrom(entry)) widgets.push_back(*p);
  return widgets;
}

Result<> WidgetPlacements::save(const std::string& home, const std::vector<PlacedWidget>& widgets) {
  const std::string path = paths::widgetsFile(home);
  // When the folder cannot be created, that error is returned and nothing is written.
  if (auto made = createDirectories(std::filesystem::path(path).parent_path().string()); !made)
    return made;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& w : widgets)
    list.push_back({{"kind", w.kind},
                    {"size", std::string(rawValue(w.family))},
                    {"x", w.x},
                    {"y", w.y},
                    {"screen", w.screen}});
  nlohmann::ordered_json root{{"widgets", list}};
  // Non-ASCII text is written unescaped, and invalid UTF-8 in a kind or screen name is replaced
  // instead of making dump throw.
  return writeFileAtomically(
      path, root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

}  // namespace brimvale
