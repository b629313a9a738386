// Feeds arbitrary bytes to the preset decoder. Whatever decodes must encode
// and decode back to the same listing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "presets/preset_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    listoria::ListingValues values;
    try {
        values = listoria::DecodePreset(bytes);
    } catch (const listoria::PresetError&) {
        return 0;  // damaged input is expected to be refused
    }
    std::string encoded;
    try {
        encoded = listoria::EncodePreset(values);
    } catch (const listoria::PresetError& error) {
        std::fprintf(stderr, "a decoded listing does not encode: %s\n", error.what());
        std::abort();
    }
    if (!(listoria::DecodePreset(encoded) == values)) {
        std::fprintf(stderr, "encoding changed the listing\n");
        std::abort();
    }
    return 0;
}
