/*
 * Finds a tool's record places and walks their files, either to count files, bytes and unparseable
 * JSON (takeCensus) or to find the first file holding a text (firstMention). sourcesOf lists each
 * tool's databases and folders in reading order, with a per-folder rule that sorts each file by
 * its relative path. forEachFile drives both callers: it offers a database only when it exists as
 * a regular file, and it offers each folder file that the rule does not skip. Line numbers run on
 * across the pieces a FileBuffer hands over, so they match an editor's.
 */
#include "collection/record_census.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "collection/readers/gemini_sessions.h"
#include "collection/readers/jsonl_lines.h"
#include "platform/paths.h"

namespace brimvale {
namespace {

// skip is not a record file, lines is checked line by line, document is checked as one JSON value,
// and other is counted and searched as raw bytes but never parsed.
enum class Format { skip, lines, document, other };

// One place a reader looks at: a database file, or a folder whose files
// `format` sorts by their path relative to it.
struct Source {
  std::string path;
  std::function<Format(std::string_view relative)> format;  // null: a database
};

Format jsonlOnly(std::string_view relative) {
  return jsonl::endsWith(relative, ".jsonl") ? Format::lines : Format::skip;
}

// Slashes in the relative path: "a/b/c.jsonl" has depth 2, and a file directly in the root has
// depth 0.
size_t depth(std::string_view relative) {
  return static_cast<size_t>(std::count(relative.begin(), relative.end(), '/'));
}

// The same places, and the same files in them, as the tool's reader.
std::vector<Source> sourcesOf(SourceKind kind, const std::string& home) {
  switch (kind) {
    case SourceKind::claudeCode: return {{paths::claudeProjects(home), jsonlOnly}};
    case SourceKind::codex: return {{paths::codexSessions(home), jsonlOnly}};
    case SourceKind::gemini:
      return {{paths::geminiSessions(home), [](std::string_view rel) {
                 if (!isGeminiSessionPath(rel)) return Format::skip;
                 return jsonl::endsWith(rel, ".jsonl") ? Format::lines : Format::document;
               }}};
    case SourceKind::gjc:
      return {{paths::gjcStatsDB(home), {}}, {paths::gjcSessions(home), jsonlOnly}};
    case SourceKind::cursor:
      return {{paths::cursorStateDB(home), {}},
              {paths::cursorTrackingDB(home), {}},
              {paths::cursorProjects(home), [](std::string_view rel) {
                 // A transcript must be at least two folders deep and below an agent-transcripts
                 // folder, so "p/agent-transcripts/x.jsonl" passes while
                 // "agent-transcripts/x.jsonl" fails on both tests.
                 if (depth(rel) < 2 || rel.find("/agent-transcripts/") == std::string_view::npos)
                   return Format::skip;
                 if (jsonl::endsWith(rel, ".jsonl")) return Format::lines;
                 return jsonl::endsWith(rel, ".txt") ? Format::other : Format::skip;
               }}};
    case SourceKind::grok:
      return {
          {paths::grokDB(home), {}},
          {paths::grokLogs(home),
           [](std::string_view rel) { return depth(rel) == 0 ? jsonlOnly(rel) : Format::skip; }},
          {paths::grokSessions(home), [](std::string_view rel) {
             // Only files exactly two folders down count, e.g. "a/b/summary.json" as a document
             // and "a/b/updates.jsonl" as lines.
             if (depth(rel) != 2) return Format::skip;
             if (jsonl::endsWith(rel, "/summary.json")) return Format::document;
             return jsonl::endsWith(rel, "/updates.jsonl") ? Format::lines : Format::skip;
           }}};
  }
  // A kind outside the switch gets no places.
  return {};
}

// Calls f(path, format) for every record file of the tool, in reading order;
// f returns false to stop.
void forEachFile(const std::vector<Source>& sources,
                 const std::function<bool(const std::string&, Format)>& f) {
  for (const Source& source : sources) {
    if (!source.format) {
      // A database is offered as other, and only when stampOf finds it.
      if (jsonl::stampOf(source.path) && !f(source.path, Format::other)) return;
      continue;
    }
    // Strips the root and its slash: root "/r" with file "/r/a/b.jsonl" gives "a/b.jsonl".
    const size_t prefix = source.path.size() + 1;
    for (const std::string& path :
         jsonl::findFiles(source.path, [](std::string_view) { return true; })) {
      const Format format = source.format(std::string_view(path).substr(prefix));
      if (format != Format::skip && !f(path, format)) return;
    }
  }
}

// Lines of only spaces, tabs or carriage returns are not counted as malformed, so CRLF files and
// spacer lines pass.
bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Calls f(line, number) for every line of a piece, empty ones included, so
// the numbers are those an editor shows; number runs on across pieces.
template <typename F>
void forEachNumberedLine(std::string_view piece, int64_t& number, F&& f) {
  size_t begin = 0;
  while (begin < piece.size()) {
    size_t end = piece.find('\n', begin);
    if (end == std::string_view::npos) end = piece.size();
    // Piece "a\n\nb" yields "a" as 1, "" as 2 and "b" as 3; a trailing newline adds no empty line.
    f(piece.substr(begin, end - begin), ++number);
    begin = end + 1;
  }
}

// Counts the lines of a JSON-lines file that are not whole JSON values.
void countMalformedLines(const std::string& path, jsonl::FileBuffer& buffer, RecordCensus& out) {
  int64_t number = 0;
  buffer.readPieces(path, [&](std::string_view piece) {
    forEachNumberedLine(piece, number, [&](std::string_view line, int64_t n) {
      if (blank(line) || jsonl::wholeJSON(buffer.padded(line))) return;
      // Every bad line is counted, but the post-increment stores the location only for the first
      // one.
      if (out.malformed++ == 0) out.firstMalformed = path + ":" + std::to_string(n);
    });
  });
}

void countMalformedDocument(const std::string& path, jsonl::FileBuffer& buffer, RecordCensus& out) {
  if (buffer.read(path) && jsonl::wholeJSON(buffer.padded(buffer.text()))) return;
  if (out.malformed++ == 0) out.firstMalformed = path + ":1";
}

}  // namespace

RecordCensus takeCensus(SourceKind kind, const std::string& home) {
  RecordCensus census;
  // Without a home there are no places, not even missing ones.
  if (home.empty()) return census;
  const std::vector<Source> sources = sourcesOf(kind, home);
  for (const Source& source : sources) {
    // A source with no format rule is a database; exists is filled in on the next line.
    RecordCensus::Place place{source.path, !source.format, false};
    place.exists = place.database ? jsonl::stampOf(source.path).has_value()
                                  : std::filesystem::is_directory(source.path);
    census.places.push_back(std::move(place));
  }
  jsonl::FileBuffer buffer;
  forEachFile(sources, [&](const std::string& path, Format format) {
    // What is not a regular file (a pipe, a dangling link) is no record file.
    const auto stamp = jsonl::stampOf(path);
    if (!stamp) return true;
    ++census.files;
    census.bytes += stamp->size;
    if (format == Format::lines) countMalformedLines(path, buffer, census);
    if (format == Format::document) countMalformedDocument(path, buffer, census);
    return true;
  });
  return census;
}

std::optional<std::string> firstMention(SourceKind kind, const std::string& home,
                                        std::string_view text) {
  // An empty text would match the first file, so it finds nothing instead.
  if (text.empty() || home.empty()) return std::nullopt;
  std::optional<std::string> found;
  jsonl::FileBuffer buffer;
  forEachFile(sourcesOf(kind, home), [&](const std::string& path, Format format) {
    if (format == Format::lines) {
      int64_t number = 0;
      buffer.readPieces(path, [&](std::string_view piece) {
        forEachNumberedLine(piece, number, [&](std::string_view line, int64_t n) {
          // Only the first match is kept, yet the rest of the file is still read, because stopping
          // happens between files.
          if (!found && line.find(text) != std::string_view::npos)
            found = path + ":" + std::to_string(n);
        });
      });
    } else if (auto bytes = jsonl::readFile(path);
               bytes && bytes->find(text) != std::string::npos) {
      // Documents get ":1"; databases and other files get their bare path.
      found = format == Format::document ? path + ":1" : path;
    }
    // Returning false once something is found stops the walk.
    return !found;
  });
  return found;
}

}  // namespace brimvale
