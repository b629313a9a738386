// Preset files: 38 lines of code page 932 text, one listing value a line.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "listing/listing_values.h"

namespace listoria {

// Any failure to read or write a preset; the message is for diagnostics only,
// the window shows its own fixed texts.
class PresetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every non-overlapping occurrence of pattern, searched left to right, replaced.
// Works on UTF-8 text, so a match can never start inside a multi-byte character.
std::string ReplaceAllText(std::string_view text, std::string_view pattern,
                           std::string_view replacement);

// "list/" + name + ".txt" ("list\\" on Windows), relative to the current
// directory. The name is UTF-8.
std::filesystem::path PresetPath(std::string_view name);

// The file's bytes for a listing: 38 lines, each ended by CR LF. Every line
// break of the description (CR LF, or a lone CR or LF) is written as "__E__".
// Throws PresetError when a text cannot be encoded in code page 932 or a
// single-line text holds a line break; nothing is replaced or dropped.
std::string EncodePreset(const ListingValues& values);
// Parses a whole file's bytes; throws PresetError on any failure (bytes that
// are not code page 932, a choice line that is not a 32-bit decimal number,
// fewer than 38 lines), so a caller only ever sees a complete listing.
ListingValues DecodePreset(std::string_view bytes);

// Writes atomically: a temporary file beside the target, flushed, then renamed
// over it. On failure the previous file is untouched and no temporary remains.
void WritePresetFile(const std::filesystem::path& path, const ListingValues& values);
// Reads and parses the whole file; throws PresetError on any failure.
ListingValues ReadPresetFile(const std::filesystem::path& path);

}  // namespace listoria
