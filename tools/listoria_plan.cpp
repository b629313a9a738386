// Prints every action a transfer of one preset file would play, one a line.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "presets/preset_file.h"
#include "transfer/plan.h"

#ifdef _WIN32
// Wide arguments, so that a file name in any script reaches the file system.
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
    if (argc != 2) {
        std::cerr << "usage: listoria-plan PRESET_FILE\n";
        return 2;
    }
    listoria::ListingValues values;
    try {
        values = listoria::ReadPresetFile(std::filesystem::path(argv[1]));
    } catch (const listoria::PresetError& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    for (const listoria::Action& action : listoria::BuildTransferRun(values))
        std::cout << listoria::FormatAction(action) << '\n';
    return std::cout.flush() ? 0 : 1;
}
