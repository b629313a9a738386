#include "presets/preset_store.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "presets/preset_file.h"

namespace listoria {
namespace {

namespace fs = std::filesystem;

const fs::path kPresetDir = "list";

std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

bool EndsWithTxtAnyCase(std::string_view name) {
    return name.size() >= 4 && AsciiUpper(name.substr(name.size() - 4)) == ".TXT";
}

// A name with a directory separator would reach outside "list", and one with
// NUL would be cut short by the system calls; neither can name a preset. On
// Windows '\\' separates too, and ':' would name a drive or a file's stream.
#ifdef _WIN32
constexpr std::string_view kRefusedInNames{"/\\:\0", 4};
#else
constexpr std::string_view kRefusedInNames{"/\0", 2};
#endif

bool IsUsableName(std::string_view name) { return name.find_first_of(kRefusedInNames) == std::string_view::npos; }

// The file system's name as UTF-8 (on Windows, whatever the code page).
std::string Utf8Name(const fs::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace

std::vector<std::string> ListPresets() {
    // The order in which Windows lists a directory: file names compared with
    // letters folded to upper case (so "_" sorts after every letter). Names
    // equal but for case keep a fixed order between them. Each name is folded
    // once, not at every comparison: a seller may keep a thousand presets.
    std::vector<std::pair<std::string, std::string>> files;  // folded, as named
    std::error_code ec;
    fs::directory_iterator it(kPresetDir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string file_name = Utf8Name(it->path().filename());
        if (EndsWithTxtAnyCase(file_name)) files.emplace_back(AsciiUpper(file_name), std::move(file_name));
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const auto& file : files) names.push_back(ReplaceAllText(file.second, ".txt", ""));
    return names;
}

bool PresetFileExists(std::string_view name) {
    if (!IsUsableName(name)) return false;
    std::error_code ec;
    return fs::is_regular_file(PresetPath(name), ec);
}

void SavePreset(std::string_view name, const ListingValues& values) {
    if (!IsUsableName(name)) throw PresetError("a preset name may hold no directory separator and no NUL");
    std::error_code ec;
    fs::create_directory(kPresetDir, ec);
    if (ec) throw PresetError("cannot create the directory \"list\": " + ec.message());
    WritePresetFile(PresetPath(name), values);
}

ListingValues LoadPreset(std::string_view name) {
    if (!IsUsableName(name)) throw PresetError("a preset name may hold no directory separator and no NUL");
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
