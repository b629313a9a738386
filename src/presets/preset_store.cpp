#include "presets/preset_store.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "presets/preset_file.h"

namespace listoria {
namespace {

namespace fs = std::filesystem;

const fs::path kPresetDir = "list";

std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool EndsWithTxtAnyCase(std::string_view name) {
    return name.size() >= 4 && AsciiLower(name.substr(name.size() - 4)) == ".txt";
}

// A name with '/' would reach outside "list", and one with NUL would be cut
// short by the system calls; neither can name a preset.
bool IsUsableName(std::string_view name) {
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

std::vector<std::string> ListPresets() {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(kPresetDir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string file_name = it->path().filename().string();
        if (EndsWithTxtAnyCase(file_name)) names.push_back(ReplaceAllText(file_name, ".txt", ""));
    }
    // Case-insensitive order as the directory search of the original platform
    // yields it; names equal but for case keep a fixed order between them.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string la = AsciiLower(a), lb = AsciiLower(b);
        return la != lb ? la < lb : a < b;
    });
    return names;
}

bool PresetFileExists(std::string_view name) {
    if (!IsUsableName(name)) return false;
    std::error_code ec;
    return fs::is_regular_file(PresetPath(name), ec);
}

void SavePreset(std::string_view name, const ListingValues& values) {
    if (!IsUsableName(name)) throw PresetError("a preset name may hold neither '/' nor NUL");
    std::error_code ec;
    fs::create_directory(kPresetDir, ec);
    if (ec) throw PresetError("cannot create the directory \"list\": " + ec.message());
    WritePresetFile(PresetPath(name), values);
}

ListingValues LoadPreset(std::string_view name) {
    if (!IsUsableName(name)) throw PresetError("a preset name may hold neither '/' nor NUL");
    return ReadPresetFile(PresetPath(name));
}

bool DeletePreset(std::string_view name) {
    if (!IsUsableName(name)) return false;
    const fs::path path = PresetPath(name);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    return fs::remove(path, ec) && !ec;
}

}  // namespace listoria
