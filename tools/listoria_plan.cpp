// Prints every action a transfer of one preset file would play, one a line.
#include <cstdio>
#include <iostream>

#include "presets/preset_file.h"
#include "transfer/plan.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: listoria-plan PRESET_FILE\n";
        return 2;
    }
    listoria::ListingValues values;
    try {
        values = listoria::ReadPresetFile(argv[1]);
    } catch (const listoria::PresetError& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    for (const listoria::Action& action : listoria::BuildTransferRun(values))
        std::cout << listoria::FormatAction(action) << '\n';
    return std::cout.flush() ? 0 : 1;
}
