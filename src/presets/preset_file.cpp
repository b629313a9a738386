#include "presets/preset_file.h"

#include <limits>
#include <optional>

#include "presets/cp932.h"
#include "presets/file_bytes.h"

namespace listoria {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBreakMarker = "__E__";

// Every line break of a description becomes CR LF. A lone CR or LF cannot
// stay as it is: written raw it would end the line early and shift every
// later value by one line.
std::string NormaliseBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += kLineEnd;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// A choice line: spaces, an optional sign, decimal digits and nothing else,
// within the signed 32-bit range.
std::optional<int> ParseInt32(std::string_view line) {
    std::size_t pos = line.find_first_not_of(' ');
    if (pos == std::string_view::npos) return std::nullopt;
    bool negative = false;
    if (line[pos] == '+' || line[pos] == '-') {
        negative = line[pos] == '-';
        ++pos;
    }
    if (pos == line.size()) return std::nullopt;
    // Accumulate the magnitude in 64 bits; stop early once it is out of range,
    // so any number of leading zeros is fine and no overflow can happen.
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long magnitude = 0;
    for (; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > kLimit) return std::nullopt;
    }
    if (!negative && magnitude == kLimit) return std::nullopt;
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// Reads the file's text line by line: bytes up to LF, every CR left out, and
// empty lines once the text is used up.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    std::string Next() {
        if (pos_ >= text_.size()) return {};
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        std::string line;
        line.reserve(end - pos_);
        for (std::size_t i = pos_; i < end; ++i)
            if (text_[i] != '\r') line += text_[i];
        pos_ = end + 1;
        return line;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string LineLabel(std::size_t index) {
    return "line " + std::to_string(index + 1) + " (" + std::string(kValueTable[index].name) + ")";
}

}  // namespace

std::string ReplaceAllText(std::string_view text, std::string_view pattern,
                           std::string_view replacement) {
    if (pattern.empty()) return std::string(text);
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(pattern, from);
        if (at == std::string_view::npos) {
            result += text.substr(from);
            return result;
        }
        result += text.substr(from, at - from);
        result += replacement;
        from = at + pattern.size();
    }
}

std::filesystem::path PresetPath(std::string_view name) {
    // Built as UTF-8, so that Windows gets the name's own characters whatever
    // its code page; the separator is the system's own ("list\\" there).
    std::u8string path = u8"list";
    path += static_cast<char8_t>(std::filesystem::path::preferred_separator);
    path.append(name.begin(), name.end());
    path += u8".txt";
    return std::filesystem::path(path);
}

std::string EncodePreset(const ListingValues& values) {
    std::string bytes;
    for (std::size_t i = 0; i < kValueCount; ++i) {
        std::string line;
        switch (kValueTable[i].kind) {
            case ValueKind::Text:
                line = values.Text(i);
                if (line.find_first_of("\r\n") != std::string::npos)
                    throw PresetError(LineLabel(i) + ": a single-line text holds a line break");
                break;
            case ValueKind::MultiLineText:
                line = ReplaceAllText(NormaliseBreaks(values.Text(i)), kLineEnd, kBreakMarker);
                break;
            case ValueKind::Flag:
                line.assign(1, values.Flag(i) ? '1' : '0');
                break;
            case ValueKind::Choice:
            case ValueKind::Radio:
                line = std::to_string(values.Index(i));
                break;
        }
        std::optional<std::string> encoded = Utf8ToCp932(line);
        if (!encoded) throw PresetError(LineLabel(i) + ": text not representable in code page 932");
        bytes += *encoded;
        bytes += kLineEnd;
    }
    return bytes;
}

ListingValues DecodePreset(std::string_view bytes) {
    // Decoding the whole file first works on characters, so the trail byte of
    // a double-byte character can never pass for "_" or any other ASCII byte.
    const std::optional<std::string> text = Cp932ToUtf8(bytes);
    if (!text) throw PresetError("not valid code page 932 text");

    ListingValues values;
    LineReader reader(*text);
    for (std::size_t i = 0; i < kValueCount; ++i) {
        std::string line = reader.Next();
        switch (kValueTable[i].kind) {
            case ValueKind::Text:
                values.SetText(i, std::move(line));
                break;
            case ValueKind::MultiLineText:
                values.SetText(i, ReplaceAllText(line, kBreakMarker, kLineEnd));
                break;
            case ValueKind::Flag:
                values.SetFlag(i, line == "1");
                break;
            case ValueKind::Choice:
            case ValueKind::Radio: {
                const std::optional<int> number = ParseInt32(line);
                if (!number) throw PresetError(LineLabel(i) + ": not a number: \"" + line + "\"");
                values.SetIndex(i, *number);
                break;
            }
        }
    }
    return values;
}

void WritePresetFile(const std::filesystem::path& path, const ListingValues& values) {
    // Everything that can fail without touching the disk happens first.
    ReplaceFileAtomically(path, EncodePreset(values));
}

ListingValues ReadPresetFile(const std::filesystem::path& path) { return DecodePreset(ReadFileBytes(path)); }

}  // namespace listoria
