// The file work under the preset format: read a whole file, and replace one
// so that a failure leaves the previous content. One implementation per system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace listoria {

// The bytes of an existing regular file; throws PresetError otherwise.
std::string ReadFileBytes(const std::filesystem::path& path);

// Writes a temporary file beside the target, flushes it and renames it over
// the target. On failure the previous file is untouched and no temporary
// remains; throws PresetError.
void ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace listoria
