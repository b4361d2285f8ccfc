#pragma once
// "doctor": what Brimvale found, per tool, for when a figure looks wrong —
// the folders and files it looked at, the records it counted and skipped,
// the models whose price is a guess, the newest record, whether the tray
// application would watch the folders, where the limit windows came from
// and how old they are, and the age of the exchange files. Never prints a
// token or a record's text: places are named by path and line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_options.h"
#include "collection/probe_schedule.h"
#include "collection/record_census.h"
#include "connections/ai_connection.h"
#include "limits/probe_outcome.h"
#include "model/time_util.h"

namespace brimvale::cli {

// What is known of a provider's last probe: the outcome the probe reported,
// and the facts around it that tell apart the runs that sent nothing.
struct ProbeFacts {
  bool asked = false;       // not --offline, and the tool has a probe
  bool tokenFound = false;  // a login or key the probe would use
  // What became of the requests; none when the probe did not run.
  std::optional<ProbeOutcome> outcome;
  // The wait that followed (a 429, a 5xx or no answer): nothing is sent
  // before its end.
  std::optional<ProbeWait> wait;
  // Fresh windows from Claude Code's status line stood in for a request.
  bool statusLineUsed = false;
};

// The last probe's outcome in a few words: "ok", "no token", "refused
// (401/403 ...)", "waiting after 429 until HH:MM (Retry-After ...)",
// "failed: server error ...", "failed: no answer ...", "failed: bad answer
// ...", "not asked (--offline)" or "not asked (Claude Code's status line is
// fresh)". The one place that maps the facts to words.
std::string probeOutcome(const ProbeFacts& facts);

struct ToolDiagnosis {
  SourceKind kind{};
  std::string name;
  bool connected = false;  // a saved connection: the tray application reads and watches it
  RecordCensus census;
  int64_t counted = 0;   // records that make the figures
  int64_t afterNow = 0;  // read, but left out for lying after --now
  std::optional<Time> newest;
  struct Guess {
    std::string model;
    int64_t records = 0;
    std::optional<std::string> at;  // "path:line" of one of them
  };
  std::vector<Guess> catchAllPriced;  // models only the catch-all price row prices
  bool watched = false;               // the tray application watches the tool's folders
  std::string watch;                  // that in words, with the folders it waits for or why not

  struct Limits {
    // "provider answer", "the agent's stored report", "Claude Code's status
    // line", "Codex's session logs"
    std::string source;
    std::optional<Time> asOf;
    std::vector<std::string> windows;  // "5h 25%"
  };
  std::optional<Limits> limits;
  std::string probe;  // probeOutcome, or why the tool has none
};

struct ExchangeFileAge {
  std::string path;
  std::optional<Time> modified;  // none: not there
};

struct Diagnosis {
  std::string home;
  Time now{};
  std::vector<ToolDiagnosis> tools;
  std::vector<ExchangeFileAge> exchangeFiles;
  Time clock{};  // the wall clock: the exchange files' age is real even with --now
  std::optional<std::string> lastError;
};

// Reads the tools the options name (else every tool that is connected or
// whose files exist) the way the reports do, and looks around them.
Diagnosis diagnose(const CliOptions& options);

std::string renderDiagnosis(const Diagnosis& d);
nlohmann::ordered_json diagnosisJson(const Diagnosis& d);

int runDoctor(const CliOptions& options);

}  // namespace brimvale::cli
