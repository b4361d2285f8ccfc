/*
 * Maps widget families to their raw names and pixel sizes. It also holds the one static list of
 * widget declarations that the gallery walks and findWidget searches.
 */
#include "widget/widget_bundle.h"

#include <algorithm>

namespace brimvale {

std::string_view rawValue(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::small:
      return "small";
    case WidgetFamily::medium:
      return "medium";
    case WidgetFamily::large:
      return "large";
  }
  // This is reached only for a value outside the enum, which falls back to small.
  return "small";
}

std::optional<WidgetFamily> widgetFamilyFromRaw(std::string_view raw) {
  // The search is linear over the three families. Matching is exact and case-sensitive, so "Small"
  // gives nullopt.
  for (auto f : {WidgetFamily::small, WidgetFamily::medium, WidgetFamily::large})
    if (rawValue(f) == raw) return f;
  return std::nullopt;
}

QSize widgetPixelSize(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::small:
      return {170, 170};
    case WidgetFamily::medium:
      // Medium shares small's height, and large shares medium's width.
      return {364, 170};
    case WidgetFamily::large:
      return {364, 382};
  }
  // An out-of-range value gets small's size, matching rawValue's fallback.
  return {170, 170};
}

bool WidgetDeclaration::supports(WidgetFamily family) const {
  return std::find(families.begin(), families.end(), family) != families.end();
}

const std::vector<WidgetDeclaration>& widgetBundle() {
  // As a function-local static, the list is built once, on the first call. The references and
  // pointers into it stay valid for the rest of the program.
  static const std::vector<WidgetDeclaration> bundle{
      {"contribution",
       "AI 기여 그래프",
       "깃허브 스타일의 일별 AI 사용량 히트맵입니다. 앱의 '위젯 설정'에서 데이터 소스와 단위를 "
       "바꿀 수 있습니다.",
       {WidgetFamily::medium, WidgetFamily::large}},
      {"summary",
       "AI 사용량 요약",
       "전체 · 오늘 · 세션 사용량을 한눈에 보여줍니다. 앱의 '위젯 설정'에서 데이터 소스와 단위를 "
       "바꿀 수 있습니다.",
       {WidgetFamily::small, WidgetFamily::medium}},
      {"models",
       "모델별 AI 사용량",
       "Fable, Opus 등 모델별 사용량을 보여줍니다. 앱의 '위젯 설정'에서 데이터 소스와 단위를 "
       "바꿀 수 있습니다.",
       {WidgetFamily::small, WidgetFamily::medium}},
      {"session",
       "AI 세션 사용량",
       "현재 5시간 세션의 사용률(%)과 남은 시간을 보여줍니다. 앱의 '위젯 설정'에서 데이터 소스와 "
       "단위를 바꿀 수 있습니다.",
       {WidgetFamily::small}},
  };
  return bundle;
}

// The returned pointer points into the static bundle, or is nullptr when no declaration has that
// exact kind.
const WidgetDeclaration* findWidget(std::string_view kind) {
  for (const auto& w : widgetBundle())
    if (w.kind == kind) return &w;
  return nullptr;
}

}  // namespace brimvale
