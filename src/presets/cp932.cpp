#include "presets/cp932.h"

#include <cerrno>
#include <iconv.h>

namespace listoria {
namespace {

// Strict conversion: no transliteration, no skipping. glibc's "CP932" is the
// Windows table (0x5C is the backslash, 0x8160 is U+FF5E), which is what
// presets written on Windows hold.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view input) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;

    // Either direction grows by at most 3/2 (two CP932 bytes become at most
    // three UTF-8 bytes); start there and enlarge only if iconv asks for more.
    std::string output(input.size() + input.size() / 2 + 16, '\0');
    char* in = const_cast<char*>(input.data());  // iconv's signature; not written
    std::size_t in_left = input.size();
    std::size_t written = 0;
    bool flushing = false;
    bool ok = true;
    for (;;) {
        char* out = output.data() + written;
        std::size_t out_left = output.size() - written;
        // Once the input is used up, a call without input flushes any state.
        const std::size_t rc = flushing ? iconv(cd, nullptr, nullptr, &out, &out_left)
                                        : iconv(cd, &in, &in_left, &out, &out_left);
        written = output.size() - out_left;
        if (rc != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        if (errno == E2BIG) {
            output.resize(output.size() * 2);
            continue;
        }
        ok = false;  // EILSEQ (unmappable or invalid bytes) or EINVAL (cut-off character)
        break;
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    output.resize(written);
    return output;
}

}  // namespace

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
    std::optional<std::string> cp932 = Convert("CP932", "UTF-8", utf8);
    // glibc also folds a few characters one way onto others (U+00A5 onto the
    // backslash, U+00AC onto U+FFE2); only text that reads back the same counts.
    if (cp932 && Convert("UTF-8", "CP932", *cp932) != utf8) return std::nullopt;
    return cp932;
}

std::optional<std::string> Cp932ToUtf8(std::string_view cp932) {
    return Convert("UTF-8", "CP932", cp932);
}

}  // namespace listoria
