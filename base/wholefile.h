#pragma once
// The one reader of a whole file: its bytes as they are, no end-of-line or code conversion.

#include <optional>
#include <string>

namespace mvx {

// Reads the file at `path` into `data`. False when it cannot be opened or a read fails; `data`
// then holds what was read. Works on files that state no size (/proc).
bool ReadWholeFile(const std::string& path, std::string& data);

// The same, as a value: nothing when the file cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace mvx
