// Reads a preset file and writes it again under another path, through the
// preset format of this build: preset_resave IN OUT. The Linux and Windows
// builds must each give back the bytes the other wrote.
#include <filesystem>
#include <iostream>

#include "presets/preset_file.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
    if (argc != 3) {
        std::cerr << "usage: preset_resave IN OUT\n";
        return 2;
    }
    try {
        listoria::WritePresetFile(std::filesystem::path(argv[2]),
                                  listoria::ReadPresetFile(std::filesystem::path(argv[1])));
    } catch (const listoria::PresetError& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
