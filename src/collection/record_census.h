#pragma once
// What lies where a tool keeps its records, for "brimvale-cli doctor": the
// folders and databases its reader looks at, the files found there, and the
// lines or documents that are not JSON at all (which the reader skips
// quietly). Reads only, and keeps no record's text: a place is named by its
// path and line number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connections/ai_connection.h"

namespace brimvale {

struct RecordCensus {
  struct Place {
    std::string path;
    bool database = false;  // a SQLite file, else a folder of record files
    bool exists = false;
  };
  std::vector<Place> places;  // in the order the reader visits them
  int64_t files = 0;          // record files found (databases included)
  uint64_t bytes = 0;         // their total size
  // Lines of JSON-lines files, and whole JSON documents, that do not parse
  // (or cannot be read whole); the first one as "path:line".
  int64_t malformed = 0;
  std::optional<std::string> firstMalformed;
};

// Looks at every place the tool's reader reads below home.
RecordCensus takeCensus(SourceKind kind, const std::string& home);

// The first place, in reading order, whose bytes hold text: "path:line" in a
// record file, the path of a database that holds it; none when nothing does
// (or text is empty).
std::optional<std::string> firstMention(SourceKind kind, const std::string& home,
                                        std::string_view text);

}  // namespace brimvale
