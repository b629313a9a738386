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
    // Where the run sees which button of a radio pair has the focus, its
    // keys start from there: the first (Firefox enters a pair that shows
    // neither there) or the last (as planned).
    std::optional<int> radioFocus;
    bool usage = false;
    int file = 1;
    for (; file + 1 < argc; file += 2) {
        const std::filesystem::path option(argv[file]), value(argv[file + 1]);
        if (option == std::filesystem::path("--browser")) {
            browser = BrowserNamed(value);
            usage |= !browser;
        } else if (option == std::filesystem::path("--radio-focus")) {
            if (value == std::filesystem::path("first")) radioFocus = 0;
            else if (value == std::filesystem::path("last")) radioFocus = 1;
            else usage = true;
        } else {
            break;
        }
    }
    if (argc != file + 1 || usage) {
        std::cerr << "usage: listoria-plan [--browser ie|chromium|chrome|edge|firefox|app] "
                     "[--radio-focus first|last] PRESET_FILE\n";
        return 2;
    }
    listoria::ListingValues values;
    try {
        values = listoria::ReadPresetFile(std::filesystem::path(argv[file]));
    } catch (const listoria::PresetError& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    listoria::StepStarts steps;
    listoria::Plan plan = listoria::BuildTransferRun(values, &steps, *browser);
    if (radioFocus) plan = listoria::WithRadioKeysFrom(plan, steps, *radioFocus);
    for (const listoria::Action& action : plan)
        std::cout << listoria::FormatAction(action) << '\n';
    return std::cout.flush() ? 0 : 1;
}
