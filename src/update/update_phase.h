#pragma once
// What the updater is doing, as the views show it. A tagged value: two phases
// are equal when their case and payload are equal.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace brimvale {

// A release found by the update check.
struct Release {
  std::string tag;                 // e.g. "v1.4.2"
  std::vector<int64_t> version;    // most significant first
  std::string dmgURL;              // where the release tarball is
  // The numbers of `version` joined with ".".
  std::string versionText() const;
  bool operator==(const Release&) const = default;
};

namespace phase {
struct Idle { bool operator==(const Idle&) const = default; };
struct Checking { bool operator==(const Checking&) const = default; };
struct UpToDate { bool operator==(const UpToDate&) const = default; };
struct Available { Release release; bool operator==(const Available&) const = default; };
struct Downloading {
  Release release;
  // Share of the download received so far, 0…1; absent while the size is unknown.
  // Progress only: two phases differing only here are still the same step.
  double progress = -1;
  bool operator==(const Downloading& other) const { return release == other.release; }
};
struct Installing { Release release; bool operator==(const Installing&) const = default; };
struct Failed { std::string message; bool operator==(const Failed&) const = default; };
}  // namespace phase

using Phase = std::variant<phase::Idle, phase::Checking, phase::UpToDate, phase::Available,
                           phase::Downloading, phase::Installing, phase::Failed>;

}  // namespace brimvale
