/*
 * Keeps, for each kind of write, the folder of its last failure, and notifies observers only when
 * a kind's slot changes.
 */
#include "platform/write_problems.h"

namespace brimvale {

void WriteProblems::report(Kind kind, bool succeeded, const std::string& folder) {
  std::optional<std::string>& slot = failing_[static_cast<size_t>(kind)];
  std::optional<std::string> next;
  if (!succeeded) next = folder;
  // A repeated success, or another failure to the same folder, changes nothing and notifies no
  // one.
  if (slot == next) return;
  slot = std::move(next);
  observers_.notify();
}

std::optional<WriteProblems::Failure> WriteProblems::first() const {
  for (size_t i = 0; i < failing_.size(); ++i)
    if (failing_[i]) return Failure{static_cast<Kind>(i), *failing_[i]};
  return std::nullopt;
}

}  // namespace brimvale
