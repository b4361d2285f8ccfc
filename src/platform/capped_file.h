#pragma once
// Reading a file that another program may have written, or replaced with
// something huge: the size is checked on the open descriptor before a byte
// is read, and reading stops at the cap even when the file grows meanwhile.
// Every reader of such a file (exchange files, settings, widget places,
// tokens, anything kept beside them later) goes through here with a cap
// suited to what the file holds.

#include <cstddef>
#include <string>

#include "platform/result.h"

namespace brimvale {

// The codes of readCappedFile's failures (domain "File").
enum class FileProblem { missing = 1, notRegular = 2, tooLarge = 3, unreadable = 4 };

// The file's bytes, or an error whose description names the path and says
// why (above the cap: its size and the cap). A named pipe, a folder or a
// device is not a regular file and is never waited on.
Result<std::string> readCappedFile(const std::string& path, std::size_t cap);

// True when the error is the given problem of readCappedFile.
bool isFileProblem(const Error& error, FileProblem problem);

}  // namespace brimvale
