/*
 * Formats a release's version numbers as dot-joined text: {1, 4, 2} gives "1.4.2".
 */
#include "update/update_phase.h"

namespace brimvale {

std::string Release::versionText() const {
  std::string text;
  for (size_t i = 0; i < version.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(version[i]);
  }
  return text;
}

}  // namespace brimvale
