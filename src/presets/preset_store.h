// The presets in the "list" directory under the current directory: the file
// work behind the window's preset operations, with no user interface.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "listing/listing_values.h"

namespace listoria {

// Names of the entries of "list" whose name ends in ".txt" in any letter case
// (files, hidden files and directories alike), each with every ".txt" removed,
// in the order Windows lists a directory: file names compared with letters
// folded to upper case. Empty when the directory is missing.
std::vector<std::string> ListPresets();

// True when a regular file (not a directory) exists for the name; false for a
// name that SavePreset refuses.
bool PresetFileExists(std::string_view name);

// Writes the preset atomically, creating "list" when it is missing. Throws
// PresetError on any failure, including a name holding '/' or NUL, or on
// Windows '\\' or ':' (refused before any file work, so a name cannot point
// outside "list").
void SavePreset(std::string_view name, const ListingValues& values);

// Reads the whole preset; throws PresetError on any failure, a refused name
// included.
ListingValues LoadPreset(std::string_view name);

// Deletes the preset's file; false when that fails for any reason, when the
// file is missing, when the entry is a directory (never removed) or the name
// is one that SavePreset refuses.
bool DeletePreset(std::string_view name);

}  // namespace listoria
