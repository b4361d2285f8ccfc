/*
 * Turns the host's argument list into HostOptions, or into an error text with no options. Each
 * --add value is checked against the widget bundle as soon as it is read, while the render kind
 * and size are collected and checked together after the loop. Options that only make sense
 * together, or must not be combined, are validated once all arguments are read. Error texts for
 * unknown kinds or sizes list what the bundle supports.
 */
#include "widget/host_options.h"

#include <cmath>
#include <cstdlib>

namespace brimvale {

namespace {

// Kinds in bundle order, separated by ", ".
std::string kindList() {
  std::string text;
  for (const auto& w : widgetBundle()) text += (text.empty() ? "" : ", ") + w.kind;
  return text;
}

std::string familyList(const WidgetDeclaration& w) {
  std::string text;
  for (auto f : w.families) text += (text.empty() ? "" : ", ") + std::string(rawValue(f));
  return text;
}

}  // namespace

std::optional<WidgetRequest> checkWidgetRequest(const std::string& kind, const std::string& size,
                                                std::string* error) {
  // error is written only on failure, so the caller must pass a valid pointer.
  const WidgetDeclaration* w = findWidget(kind);
  if (!w) {
    *error = "unknown widget '" + kind + "'; the widgets are: " + kindList();
    return std::nullopt;
  }
  // No size means the kind's first listed family.
  if (size.empty()) return WidgetRequest{kind, w->families.front()};
  auto family = widgetFamilyFromRaw(size);
  // An unknown size name and a size the kind lacks give the same error.
  if (!family || !w->supports(*family)) {
    *error = "the " + kind + " widget does not come in size '" + size +
             "'; it comes in: " + familyList(*w);
    return std::nullopt;
  }
  return WidgetRequest{kind, *family};
}

std::optional<WidgetRequest> parseWidgetRequest(const std::string& text, std::string* error) {
  // Splits at the first colon: "summary:medium" gives kind "summary" and size "medium"; "summary:"
  // gives an empty size, so the first family; "a:b:c" gives size "b:c", which fails.
  const auto colon = text.find(':');
  if (colon == std::string::npos) return checkWidgetRequest(text, "", error);
  return checkWidgetRequest(text.substr(0, colon), text.substr(colon + 1), error);
}

std::string hostUsage() {
  return "usage: brimvale-widgets [--home DIR] [--gallery] [--add KIND[:SIZE]]...\n"
         "       brimvale-widgets [--home DIR] --restore\n"
         "       brimvale-widgets [--home DIR] --render KIND --size SIZE --out FILE.png "
         "[--dpr N] [--scheme light|dark]\n"
         "widgets: contribution (medium, large), summary (small, medium), "
         "models (small, medium), session (small)\n";
}

ParsedOptions parseHostOptions(const std::vector<std::string>& args) {
  HostOptions o;
  std::string renderKind, renderSize, out, scheme;
  std::optional<double> dpr;
  bool rendering = false;
  auto fail = [](std::string text) { return ParsedOptions{std::nullopt, std::move(text)}; };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "--name value" and "--name=value" alike.
    std::string name = arg, value;
    bool inlineValue = false;
    if (arg.starts_with("--")) {
      // Only arguments starting with "--" are split, so "-h=x" stays whole and is reported as
      // unknown.
      if (auto eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        inlineValue = true;
      }
    }
    // A separate value is the next argument taken as is, whatever it looks like; a missing one
    // fails.
    auto takeValue = [&]() -> bool {
      if (inlineValue) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    // A flag written with "=" matches by its name and its value is ignored, so "--gallery=x"
    // counts as --gallery.
    if (name == "--help" || name == "-h") {
      o.help = true;
    } else if (name == "--gallery") {
      o.gallery = true;
    } else if (name == "--restore") {
      o.restore = true;
    } else if (name == "--home" || name == "--add" || name == "--render" || name == "--size" ||
               name == "--out" || name == "--dpr" || name == "--scheme") {
      if (!takeValue()) return fail(name + " needs a value");
      if (name == "--home") {
        // "--home=" reaches here with an empty value.
        if (value.empty()) return fail("--home needs a folder");
        o.home = value;
      } else if (name == "--add") {
        std::string error;
        // The first invalid --add ends parsing with its error.
        auto request = parseWidgetRequest(value, &error);
        if (!request) return fail(error);
        o.adds.push_back(*request);
      } else if (name == "--render") {
        rendering = true;
        // A later --render replaces an earlier kind; the kind is checked only after the loop, with
        // --size.
        renderKind = value;
      } else if (name == "--size") {
        renderSize = value;
      } else if (name == "--out") {
        out = value;
      } else if (name == "--dpr") {
        char* end = nullptr;
        // The whole value must be a finite number in (0, 8]: "1.5" passes, while "2x" stops at "x"
        // and fails.
        const double v = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !std::isfinite(v) || v <= 0 || v > 8)
          return fail("--dpr needs a number above 0 and at most 8");
        dpr = v;
      } else {
        // Only the exact lowercase words are accepted.
        if (value != "light" && value != "dark") return fail("--scheme is light or dark");
        scheme = value;
      }
    } else {
      return fail("unknown argument '" + arg + "'");
    }
  }
  // Help returns before the combination checks, so it goes with any otherwise valid arguments.
  if (o.help) return {o, {}};

  if (rendering) {
    if (renderSize.empty()) return fail("--render needs --size SIZE");
    if (out.empty()) return fail("--render needs --out FILE.png");
    if (!o.adds.empty() || o.gallery || o.restore)
      return fail("--render does not go with --add, --gallery or --restore");
    std::string error;
    auto request = checkWidgetRequest(renderKind, renderSize, &error);
    if (!request) return fail(error);
    // dpr defaults to 1; dark stays absent unless --scheme was given.
    HostOptions::Render r{*request, out, dpr.value_or(1), std::nullopt};
    if (!scheme.empty()) r.dark = scheme == "dark";
    o.render = r;
  } else if (o.restore && (!o.adds.empty() || o.gallery)) {
    return fail("--restore does not go with --add or --gallery");
  } else if (!renderSize.empty() || !out.empty() || dpr || !scheme.empty()) {
    return fail("--size, --out, --dpr and --scheme go with --render");
  }
  return {o, {}};
}

}  // namespace brimvale
