#pragma once
// A connection: the user's decision to watch one tool, with its name, colour,
// fill metric and icon style. Also the tool catalogue and the icon styles.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/color.h"
#include "model/kinds.h"

namespace brimvale {

enum class SourceKind { claudeCode, gjc, codex, gemini, cursor, grok };
inline constexpr std::array<SourceKind, 6> kAllSourceKinds{
    SourceKind::claudeCode, SourceKind::gjc,    SourceKind::codex,
    SourceKind::gemini,     SourceKind::cursor, SourceKind::grok};

std::string_view rawValue(SourceKind source);
std::optional<SourceKind> sourceKindFromRaw(std::string_view raw);
std::string_view defaultName(SourceKind source);
std::string_view detail(SourceKind source);
// Whether the tool's files exist under the real home.
bool isAvailable(SourceKind source, const std::string& home);
ProviderKind fallbackProviderKind(SourceKind source);
std::string_view subscriptionGroup(SourceKind source);
std::string_view subscriptionLabel(SourceKind source);
double subscriptionUSD(SourceKind source);
// The default fill metric of a new connection.
std::string_view defaultMetricKey(SourceKind source);

struct Subscription {
  std::string label;
  double usd = 0;
  bool operator==(const Subscription&) const = default;
};
// One entry per subscription group, in order of first appearance.
std::vector<Subscription> uniqueSubscriptions(const std::vector<SourceKind>& sources);

// A subscription plan a connection can say it is on.
struct Plan {
  std::string key;  // stored in the connection's "planKey"
  std::string label;
  double usd = 0;  // monthly fee
  bool operator==(const Plan&) const = default;
};
// The plans of the tool's subscription group, from the tool catalogue.
std::vector<Plan> plansFor(SourceKind source);

enum class IconStyle { app, automatic, claude, gpt, gemini, cursor, grok, chart, photo };
inline constexpr std::array<IconStyle, 9> kAllIconStyles{
    IconStyle::app,    IconStyle::automatic, IconStyle::claude, IconStyle::gpt,  IconStyle::gemini,
    IconStyle::cursor, IconStyle::grok,      IconStyle::chart,  IconStyle::photo};
std::string_view rawValue(IconStyle style);  // "app", "auto", ...
std::optional<IconStyle> iconStyleFromRaw(std::string_view raw);
std::string_view title(IconStyle style);

inline constexpr std::string_view kDefaultColorHex = "00C7BE";

struct AIConnection {
  std::string id;  // canonical upper-case UUID
  SourceKind source = SourceKind::claudeCode;
  std::string name;
  std::string colorHex;
  std::string metricKey;
  std::string iconKey = "app";
  // The plan the user is on ("planKey"; "" for none). Older versions ignore
  // the key; a text that names no plan of the tool's group counts as none.
  std::string planKey = {};

  bool operator==(const AIConnection&) const = default;

  RGBColor color() const;
  MetricKind metric() const { return MetricKind::from(metricKey); }
  IconStyle icon() const { return iconStyleFromRaw(iconKey).value_or(IconStyle::app); }
  std::optional<Plan> plan() const;
};

// The fees of the connections' plans, one entry per plan in order of first
// appearance; connections without a plan add nothing.
std::vector<Subscription> uniquePlans(const std::vector<AIConnection>& connections);

// JSON in the stored key order: id, source, name, colorHex, metricKey, iconKey,
// and planKey when a plan is named.
nlohmann::ordered_json toJSON(const AIConnection& connection);
// Absent for an entry that is no object, lacks a text key or names an unknown
// source.
std::optional<AIConnection> connectionFromJSON(const nlohmann::ordered_json& json);

// Colour texts: "#00c7be", " 00C7BE " -> colour; anything else gives mint.
RGBColor hex(std::string_view text);
// Six upper-case hex digits, no "#".
std::string hexRGB(RGBColor color);

// A fresh canonical upper-case UUID (version 4).
std::string makeUUID();

// The colour a new connection to the tool starts with: its provider's brand
// colour, so two tools are told apart before the user picks anything.
RGBColor startingColor(SourceKind source);

// A connection to a tool as it starts out: a fresh id, the tool's name and
// default fill metric, the given colour (by default startingColor) and the
// automatic provider mark as its icon.
AIConnection newConnection(SourceKind source, std::optional<RGBColor> color = std::nullopt);

}  // namespace brimvale
