// Prints this build's code page 932 table: every single byte and every
// double-byte code decoded, every character of the Basic Multilingual Plane
// (and a few beyond it) encoded. The Linux and Windows builds must print the
// same, so that presets move between them byte for byte.
#include <cstdio>
#include <string>

#include "presets/cp932.h"

namespace {

std::string Hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
    }
    return out;
}

void Decode(const std::string& bytes) {
    const auto utf8 = listoria::Cp932ToUtf8(bytes);
    std::printf("d %s %s\n", Hex(bytes).c_str(), utf8 ? Hex(*utf8).c_str() : "-");
}

std::string Utf8Of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    for (int b = 0; b < 0x100; ++b) Decode(std::string(1, static_cast<char>(b)));
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead >= 0xA0 && lead < 0xE0) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail)
            Decode(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    }
    for (char32_t c : {U'\U0001F600', U'\U00020B9F', U'\U0010FFFF'})
        std::printf("e %06X %s\n", static_cast<unsigned>(c), listoria::Utf8ToCp932(Utf8Of(c)) ? "yes" : "-");
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue;
        if (const auto cp932 = listoria::Utf8ToCp932(Utf8Of(c)))
            std::printf("e %04X %s\n", static_cast<unsigned>(c), Hex(*cp932).c_str());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
