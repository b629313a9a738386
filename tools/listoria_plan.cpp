// Prints every action a transfer of one preset file would play, one a line.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "presets/preset_file.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"

namespace {

using listoria::Browser;

// Into which browser the run types; they differ in a few keys. Arguments are
// compared as paths, which takes narrow and wide (Windows) ones alike.
std::optional<Browser> BrowserNamed(const std::filesystem::path& argument) {
    static const std::pair<const char*, Browser> kNames[] = {
        {"ie", Browser::InternetExplorer}, {"chromium", Browser::Chromium}, {"chrome", Browser::Chrome},
        {"edge", Browser::Edge},           {"firefox", Browser::Firefox},   {"app", Browser::AppWindow},
    };
    for (const auto& [name, browser] : kNames)
        if (argument == std::filesystem::path(name)) return browser;
    return std::nullopt;
}

}  // namespace

#ifdef _WIN32
// Wide arguments, so that a file name in any script reaches the file system.
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
    std::optional<Browser> browser = Browser::InternetExplorer;
    int file = 1;
    if (argc == 4 && std::filesystem::path(argv[1]) == std::filesystem::path("--browser")) {
        browser = BrowserNamed(argv[2]);
        file = 3;
    }
    if (argc != file + 1 || !browser) {
        std::cerr << "usage: listoria-plan [--browser ie|chromium|chrome|edge|firefox|app] PRESET_FILE\n";
        return 2;
    }
    listoria::ListingValues values;
    try {
        values = listoria::ReadPresetFile(std::filesystem::path(argv[file]));
    } catch (const listoria::PresetError& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    for (const listoria::Action& action : listoria::BuildTransferRun(values, nullptr, *browser))
        std::cout << listoria::FormatAction(action) << '\n';
    return std::cout.flush() ? 0 : 1;
}
